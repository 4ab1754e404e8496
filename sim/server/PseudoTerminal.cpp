#include "sim/server/PseudoTerminal.h"

#include "sim/server/SleepUntil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace qvtsim {

namespace {

std::string Failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Waits up to 100 ms for one character on fd and reads it; false if none came.
bool TakeOne(int fd, std::uint8_t& character) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 100) == 1 && read(fd, &character, 1) == 1;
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

std::string PseudoTerminal::Open() {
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
    return {};
}

std::string PseudoTerminal::KeepLink(const std::string& linkPath) {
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
    return {};
}

void PseudoTerminal::DiscardUnread() {
    if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

PseudoTerminal::Delivery PseudoTerminal::MeasureDelivery(int exchanges,
                                                         std::chrono::nanoseconds characterTime) {
    using Clock = std::chrono::steady_clock;
    // A thread on the slave plays a host, the caller's thread the server: the server hands each
    // character of a reply over when it is due and the host takes them one at a time as they come; the
    // host sends its next request at once, and the server sleeps through that request's character times
    // before it replies. The pattern matters: measured back to back, with neither side ever asleep for
    // long, the pair delivers much sooner than it does on a paced line.
    constexpr int kFrame = 4;
    const auto characters = static_cast<std::size_t>(exchanges * kFrame);
    std::vector<Clock::time_point> handed(characters), taken(characters);
    std::vector<Clock::time_point> asked(static_cast<std::size_t>(exchanges));
    std::vector<Clock::time_point> heard(static_cast<std::size_t>(exchanges));
    std::thread host([&] {
        std::uint8_t frame[kFrame];
        for (std::size_t e = 0, i = 0; e < asked.size(); ++e) {
            for (int k = 0; k < kFrame; ++k, ++i) {
                if (!TakeOne(slave_, frame[k])) return;
                taken[i] = Clock::now();
            }
            asked[e] = Clock::now();
            if (write(slave_, frame, kFrame) != kFrame) return;
        }
    });
    bool passing = true;
    for (std::size_t e = 0, i = 0; e < heard.size() && passing; ++e) {
        const Clock::time_point start = e == 0 ? Clock::now() : heard[e - 1] + kFrame * characterTime;
        for (int k = 1; k <= kFrame && passing; ++k, ++i) {
            SleepUntil(start + k * characterTime);
            const auto character = static_cast<std::uint8_t>(i);
            handed[i] = Clock::now();
            passing = write(master_, &character, 1) == 1;
        }
        for (int got = 0; passing && got < kFrame;) {
            pollfd watched{master_, POLLIN, 0};
            passing = poll(&watched, 1, 100) == 1;
            if (got == 0) heard[e] = Clock::now();
            std::uint8_t frame[kFrame];
            const ssize_t part = passing ? read(master_, frame, static_cast<std::size_t>(kFrame - got)) : -1;
            passing = part > 0;
            got += static_cast<int>(part);
        }
        for (int k = 1; k <= kFrame && passing; ++k)
            SleepUntil(heard[e] + k * characterTime);
    }
    // The host has answered every request, or gives up when no character comes for a while.
    host.join();
    tcflush(slave_, TCIOFLUSH);
    if (!passing) return {};
    const auto median = [](std::vector<std::chrono::nanoseconds> spans) {
        std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
        return spans[spans.size() / 2];
    };
    std::vector<std::chrono::nanoseconds> toHost, toDrive;
    for (std::size_t i = 0; i < characters; ++i)
        toHost.push_back(taken[i] - handed[i]);
    for (std::size_t e = 0; e < heard.size(); ++e)
        toDrive.push_back(heard[e] - asked[e]);
    return {median(toDrive), median(toHost)};
}

} // namespace qvtsim
