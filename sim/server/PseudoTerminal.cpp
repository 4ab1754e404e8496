#include "sim/server/PseudoTerminal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qvtsim {

namespace {

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

PseudoTerminal::~PseudoTerminal() {
    if (!linkPath_.empty()) {
        // Remove the link only while it is still ours: another server may have taken the name since.
        char target[PATH_MAX];
        const ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (length >= 0 && slavePath_ == std::string(target, static_cast<std::size_t>(length)))
            unlink(linkPath_.c_str());
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

std::string PseudoTerminal::Open(const std::string& linkPath) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return Failure("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return Failure("grantpt/unlockpt");
    char path[PATH_MAX];
    if (ptsname_r(master_, path, sizeof path) != 0) return Failure("ptsname");
    slavePath_ = path;

    // Raw 8-bit characters at 9600 baud. Parity is not asked for: a pseudo-terminal cannot keep it.
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) return Failure("tcgetattr");
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    if (tcsetattr(master_, TCSANOW, &settings) != 0) return Failure("tcsetattr");

    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return Failure("open slave");
    // Succeeds for a session leader without a controlling terminal; the caller arranged that if it could.
    controlling_ = ioctl(slave_, TIOCSCTTY, 0) == 0;

    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return Failure("fcntl");

    if (!linkPath.empty()) {
        // Replace the link in one step, so a host never finds the name missing or half made.
        const std::string temporary = linkPath + ".new" + std::to_string(getpid());
        unlink(temporary.c_str());
        if (symlink(slavePath_.c_str(), temporary.c_str()) != 0) return Failure("symlink");
        if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
            const std::string failure = Failure("rename link");
            unlink(temporary.c_str());
            return failure;
        }
        linkPath_ = linkPath;
    }
    return {};
}

void PseudoTerminal::DiscardUnread() {
    if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

} // namespace qvtsim
