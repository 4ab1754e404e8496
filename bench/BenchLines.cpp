#include "bench/BenchLines.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

void Serve(int master, Responder::Speaks speaks) {
    const bool modbus = speaks == Responder::Speaks::Modbus;
    const std::size_t requestSize = modbus ? 8 : 4;
    std::uint8_t reply[7] = {0x00, 0x34, 0x12, 0x26};
    std::size_t replySize = 4;
    if (modbus) {
        const std::uint8_t body[5] = {0x01, 0x03, 0x02, 0x12, 0x34};
        std::memcpy(reply, body, sizeof body);
        const std::uint16_t crc = ModbusCrc(body, sizeof body);
        reply[5] = static_cast<std::uint8_t>(crc & 0xFF);
        reply[6] = static_cast<std::uint8_t>(crc >> 8);
        replySize = 7;
    }
    std::uint8_t request[64];
    std::size_t have = 0;
    for (;;) {
        pollfd watched{master, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0 && errno != EINTR) return;
        const ssize_t got = ::read(master, request + have, sizeof request - have);
        if (got < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO)) {
            // EIO: no client has the slave open at the moment.
            if (errno == EIO) ::usleep(1000);
            continue;
        }
        if (got <= 0) return;
        have += static_cast<std::size_t>(got);
        while (have >= requestSize) {
            if (modbus || request[0] != Responder::kSilentRegister) {
                if (::write(master, reply, replySize) < 0) return;
            }
            std::memmove(request, request + requestSize, have - requestSize);
            have -= requestSize;
        }
    }
}

} // namespace

std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

Responder::Responder(Speaks speaks, bool lasting) {
    int slave = -1;
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master_, &slave, name, &raw, nullptr) != 0) return;
    line_ = name;
    // The slave is opened by the client; keeping no descriptor of it here lets the client hold it alone.
    if (!lasting) ::close(slave);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        Serve(master_, speaks);
        ::_exit(0);
    }
    if (lasting) ::close(slave);
}

Responder::~Responder() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

PacedDrive::PacedDrive(const std::string& program, Endpoint endpoint) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(in[1]);
        ::close(out[0]);
        if (endpoint == Endpoint::Tcp)
            ::execl(program.c_str(), program.c_str(), "--pace", "--history-fill", "168", "--seed", "7",
                    "--exit-on-stdin-eof", "--tcp", "0", static_cast<char*>(nullptr));
        else
            ::execl(program.c_str(), program.c_str(), "--pace", "--history-fill", "168", "--seed", "7",
                    "--exit-on-stdin-eof", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    // The first line is the slave's path, or the TCP port.
    char line[256];
    std::size_t have = 0;
    while (have + 1 < sizeof line) {
        pollfd watched{out[0], POLLIN, 0};
        if (::poll(&watched, 1, 10000) <= 0) break;
        const ssize_t got = ::read(out[0], line + have, 1);
        if (got <= 0 || line[have] == '\n') break;
        ++have;
    }
    ::close(out[0]);
    line_.assign(line, have);
    if (endpoint == Endpoint::Tcp && !line_.empty()) line_ = "tcp://127.0.0.1:" + line_;
    if (line_.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

PacedDrive::~PacedDrive() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

} // namespace bench
