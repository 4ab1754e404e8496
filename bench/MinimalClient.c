/* The least a program can do to read a register of a drive on a pseudo-terminal: open the line, write the
 * four bytes of a read of register 0, read the four of the reply, print its data word. The anchor of a qvt
 * read's process time: what is left beyond it is the program's start, the object's and the port service's
 * loading, and their work. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 5;
    struct termios settings;
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetispeed(&settings, B9600);
        cfsetospeed(&settings, B9600);
        settings.c_cflag |= PARENB | CLOCAL | CREAD;
        tcsetattr(fd, TCSANOW, &settings);
    }
    const unsigned char request[4] = {0x00, 0x00, 0x00, 0x00};
    if (write(fd, request, sizeof request) != 4) return 1;
    unsigned char reply[4];
    size_t got = 0;
    while (got < sizeof reply) {
        struct pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, 1000) <= 0) return 4;
        const ssize_t part = read(fd, reply + got, sizeof reply - got);
        if (part > 0) got += (size_t)part;
    }
    printf("1000 %u\n", (unsigned)(reply[1] | reply[2] << 8));
    close(fd);
    return 0;
}
