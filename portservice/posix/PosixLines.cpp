// Serial devices through termios and TCP endpoints through sockets, both waited on with poll.
#include "portservice/SystemLines.h"

#include "portservice/LineSettings.h"
#include "portservice/WakeEvent.h"
#include "portservice/posix/DeviceSystem.h"
#include "portservice/posix/DriveTermios.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace portservice {

namespace {

// A wait for ppoll, to the nanosecond: a wait for the silence behind a frame is a character time or so,
// which whole milliseconds would more than double.
timespec Span(Line::Clock::duration wait) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wait);
    const long long nanoseconds = std::clamp<long long>(left.count(), 0, 24LL * 3600 * 1'000'000'000);
    return timespec{static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
}

timespec PollTimeout(Line::Clock::time_point deadline) {
    return Span(deadline - Line::Clock::now());
}

// Shared by both kinds: a non-blocking descriptor, waited on with poll. The kind is a field rather than
// virtual functions, so that the exchange path makes no call it does not need.
class DescriptorLine : public Line {
public:
    // A socket is written with send (no SIGPIPE for a closed peer), and a read of 0 bytes is the end of its
    // stream; on a tty with VMIN and VTIME 0 such a read only means that nothing is there yet.
    enum class Kind { Device, Socket };

    DescriptorLine(int fd, Kind kind) : fd_(fd), kind_(kind), wakeSlack_(ThreadWakeSlack()) {}
    ~DescriptorLine() override {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorLine(const DescriptorLine&) = delete;
    DescriptorLine& operator=(const DescriptorLine&) = delete;

    bool WriteAll(const std::uint8_t* data, std::size_t length) override {
        // A frame goes in one call unless the output buffer is full; the loop for that is kept apart, so that
        // the common case pays for none of it.
        const ssize_t written = WriteSome(data, length);
        if (written == static_cast<ssize_t>(length)) return true;
        return WriteRest(data, length, written);
    }

    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override {
        bool hungUp = false;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, capacity);
            if (got > 0) return static_cast<long>(got);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if ((got == 0 && kind_ == Kind::Socket) || hungUp) return -1;
            if (Clock::now() >= deadline) return 0;
            // A negative descriptor is left out of the poll: no wake, no cost.
            pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            const timespec timeout = PollTimeout(deadline);
            const int ready = ::ppoll(watched, 2, &timeout, nullptr);
            if (ready < 0 && errno != EINTR) return -1;
            if (ready > 0 && watched[1].revents != 0) return -1;
            // A hung-up or failed line would wake poll at once, again and again: after one more read for
            // what may still be buffered, it is a failure.
            hungUp = ready > 0 && (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
    }

    void WatchWake(const WakeEvent* wake) override {
        wake_ = wake != nullptr ? static_cast<int>(wake->Native()) : -1;
    }

    // The slack of the thread that opened the line, which is the thread that uses it: read once.
    Clock::duration WakeSlack() const override { return wakeSlack_; }

    void SleepUntil(Clock::time_point time) override {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
        if (since.count() <= 0) return;
        const timespec at{static_cast<time_t>(since.count() / 1'000'000'000),
                          static_cast<long>(since.count() % 1'000'000'000)};
        // The steady clock is the monotonic one; an interrupted sleep just ends early, and the read after
        // it waits for what is still to come.
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }

    bool InputWaiting() override {
        int waiting = 0;
        // The system call itself: the C library's ioctl takes variable arguments and costs twice as much
        // around the same call, which each operation's first step makes.
        return ::syscall(SYS_ioctl, fd_, FIONREAD, &waiting) != 0 || waiting > 0;
    }

    long AwaitReply(std::uint8_t* buffer, std::size_t capacity, Clock::time_point now,
                    Clock::time_point deadline, Clock::time_point& came) override {
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        timespec left = Span(deadline - now);
        // The system call itself, not the C library's wrapper (which hides it), leaves in left what remained
        // of the wait: when the bytes came, without reading the clock again.
        const long ready = ::syscall(SYS_ppoll, watched, 2, &left, nullptr, 0);
        if (ready > 0 && (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
            const ssize_t got = ::read(fd_, buffer, capacity);
            if (got > 0) {
                came = deadline - std::chrono::seconds(left.tv_sec) - std::chrono::nanoseconds(left.tv_nsec);
                return static_cast<long>(got);
            }
        }
        // The whole wait passed with nothing on the line, not even a hang-up: there is nothing to read.
        if (ready == 0) {
            came = deadline;
            return 0;
        }
        return AwaitedInVain(buffer, capacity, deadline, came);
    }

    long AwaitInput(Clock::time_point now, Clock::time_point deadline, Clock::time_point& came) override {
        pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        timespec left = Span(deadline - now);
        const long ready = ::syscall(SYS_ppoll, watched, 2, &left, nullptr, 0);
        if (ready == 0) {
            came = deadline;
            return 0;
        }
        if (ready < 0 && errno != EINTR) return -1;
        if (ready > 0 && watched[1].revents != 0) return -1;
        // Bytes, a hang-up or a signal: the read that follows tells which.
        came = deadline - std::chrono::seconds(left.tv_sec) - std::chrono::nanoseconds(left.tv_nsec);
        return 1;
    }

protected:
    static constexpr int kWriteStallMs = 2000;

    int fd_;

private:
    int wake_ = -1; // the host's cancel, while the line watches it
    ssize_t WriteSome(const std::uint8_t* data, std::size_t length) {
        return kind_ == Kind::Socket ? ::send(fd_, data, length, MSG_NOSIGNAL) : ::write(fd_, data, length);
    }

    // The first write took part of the bytes or none (written, with errno as it left it): the rest is sent,
    // waiting for room while the output buffer is full. A line that takes no byte in kWriteStallMs is dead.
    [[gnu::noinline]] bool WriteRest(const std::uint8_t* data, std::size_t length, ssize_t written) {
        std::size_t sent = 0;
        for (;;) {
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
                if (sent >= length) return true;
            } else if (written < 0 && errno == EINTR) {
                // Interrupted before anything was taken: again.
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd watched{fd_, POLLOUT, 0};
                const int ready = ::poll(&watched, 1, kWriteStallMs);
                const bool room = ready > 0 && (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
                if (!room && !(ready < 0 && errno == EINTR)) return false;
            } else {
                return false;
            }
            written = WriteSome(data + sent, length - sent);
        }
    }

    // A signal came, or the line failed or hung up: ReadSome tells which. Apart from AwaitReply, so that a
    // reply that came costs none of this.
    [[gnu::noinline]] long AwaitedInVain(std::uint8_t* buffer, std::size_t capacity,
                                         Clock::time_point deadline, Clock::time_point& came) {
        const long got = ReadSome(buffer, capacity, deadline);
        came = Clock::now();
        return got;
    }

    static Clock::duration ThreadWakeSlack() {
        const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        return std::chrono::nanoseconds(slack > 0 ? slack : 0);
    }

    const Kind kind_;
    const Clock::duration wakeSlack_;
};

class DeviceLine final : public DescriptorLine {
public:
    DeviceLine(int fd, LineTiming timing) : DescriptorLine(fd, Kind::Device), timing_(timing) {}
    LineTiming Timing() const override { return timing_; }
    std::string Facts() const override { return facts_; }
    void SetTick(std::chrono::microseconds tick) { timing_.tick = tick; }
    void SetFacts(std::string facts) { facts_ = std::move(facts); }
    ~DeviceLine() override {
        // The exclusive flag outlives our descriptor on a tty that someone else keeps open (a pseudo-terminal
        // held by its master side): clear it so that the next user can open the line.
        ::ioctl(fd_, TIOCNXCL);
    }

    void DiscardPending() override { ::tcflush(fd_, TCIOFLUSH); }

private:
    LineTiming timing_;
    std::string facts_;
};

class TcpLine final : public DescriptorLine {
public:
    explicit TcpLine(int fd) : DescriptorLine(fd, Kind::Socket) {}
    LineTiming Timing() const override { return kStreamLineTiming; }

    // Output already handed to the network cannot be called back: only what has arrived is dropped.
    void DiscardPending() override {
        std::uint8_t discard[256];
        while (::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
    }
};

// The slave side of a pseudo-terminal, by its device numbers: the Unix 98 pty slaves have the majors 136
// to 143 (today all of them 136, with wider minors).
bool IsPseudoTerminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const unsigned int major = major(status.st_rdev);
    return major >= 136 && major <= 143;
}

// Asks for the drive's character format and judges what the device kept. glibc's tcsetattr reports a
// request as failed when a pseudo-terminal dropped parity and nothing else changed: the read-back decides.
bool ConfigureDevice(int fd, bool pseudoTerminal) {
    termios current{};
    if (::tcgetattr(fd, &current) != 0) return false;
    const termios settings = DriveLineRequest(current);
    ::tcsetattr(fd, TCSANOW, &settings);

    termios kept{};
    return ::tcgetattr(fd, &kept) == 0 && SettingsAcceptable(ReadBack(kept), pseudoTerminal);
}

class SystemControl final : public SerialControl {
public:
    int GetRs485(int fd, serial_rs485& config) override { return Result(::ioctl(fd, TIOCGRS485, &config)); }
    int SetRs485(int fd, serial_rs485& config) override { return Result(::ioctl(fd, TIOCSRS485, &config)); }
    int GetSerial(int fd, serial_struct& info) override { return Result(::ioctl(fd, TIOCGSERIAL, &info)); }
    int SetSerial(int fd, serial_struct& info) override { return Result(::ioctl(fd, TIOCSSERIAL, &info)); }

private:
    static int Result(int returned) { return returned == 0 ? 0 : errno; }
};

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Whether the driver knows no such request at all, rather than refusing what was asked.
bool Unsupported(int error) {
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP;
}

std::string Milliseconds(unsigned value) {
    return std::to_string(value) + " ms";
}

// RS-485 direction control as the options ask, judged by what the driver reads back: a driver that
// silently drops a flag or cuts a delay (Linux keeps at most 100 ms) would leave the transmitter on or
// cut off the reply. told says what the line runs at; false with why when the driver did not take it.
bool SetUpRs485(int fd, const LineOptions& options, SerialControl& control, std::string& told,
                std::string& why) {
    if (options.rs485 == LineOptions::Rs485::Unset) return true;
    serial_rs485 config{};
    const int current = control.GetRs485(fd, config);
    if (options.rs485 == LineOptions::Rs485::Off) {
        // A driver without RS-485 mode, or with it off, has nothing to leave.
        if (current != 0 || (config.flags & SER_RS485_ENABLED) == 0) return true;
        config.flags &= ~static_cast<__u32>(SER_RS485_ENABLED);
        serial_rs485 kept{};
        const int set = control.SetRs485(fd, config);
        if (set != 0) return why = "the driver did not leave RS-485 mode (" + ErrorText(set) + ")", false;
        if (control.GetRs485(fd, kept) != 0 || (kept.flags & SER_RS485_ENABLED) != 0)
            return why = "the driver stayed in RS-485 mode", false;
        told = "RS-485 off";
        return true;
    }
    // What else the driver keeps (termination, receiving while sending) stays as the system set it up.
    if (current != 0) config = serial_rs485{};
    const bool onSend = options.rs485 == LineOptions::Rs485::RtsOnSend;
    const __u32 level = onSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
    const std::string mode = onSend ? "RTS on send" : "RTS after send";
    config.flags &= ~static_cast<__u32>(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
    config.flags |= SER_RS485_ENABLED | level;
    config.delay_rts_before_send = static_cast<__u32>(options.rs485Before.count());
    config.delay_rts_after_send = static_cast<__u32>(options.rs485After.count());
    if (const int set = control.SetRs485(fd, config); set != 0)
        return why = (Unsupported(set) ? "the driver does not take RS-485 direction control ("
                                       : "the driver refused RS-485 " + mode + " (") +
                     ErrorText(set) + ")",
               false;
    serial_rs485 kept{};
    if (const int read = control.GetRs485(fd, kept); read != 0)
        return why = "the driver does not tell its RS-485 mode back (" + ErrorText(read) + ")", false;
    if ((kept.flags & SER_RS485_ENABLED) == 0 ||
        (kept.flags & (SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND)) != level)
        return why = "the driver did not keep RS-485 " + mode, false;
    if (kept.delay_rts_before_send != config.delay_rts_before_send ||
        kept.delay_rts_after_send != config.delay_rts_after_send)
        return why = "the driver keeps RS-485 delays of " + Milliseconds(kept.delay_rts_before_send) +
                     " before and " + Milliseconds(kept.delay_rts_after_send) + " after send, not " +
                     Milliseconds(config.delay_rts_before_send) + " and " +
                     Milliseconds(config.delay_rts_after_send),
               false;
    told = "RS-485 " + mode;
    if (kept.delay_rts_before_send != 0 || kept.delay_rts_after_send != 0)
        told += ", " + Milliseconds(kept.delay_rts_before_send) + " before and " +
                Milliseconds(kept.delay_rts_after_send) + " after send";
    return true;
}

// Asks the driver for low latency: 0 when it holds it, else why not (an errno, or -1 for a driver that
// took the request and did not keep it).
int AskLowLatency(int fd, SerialControl& control) {
    serial_struct info{};
    if (const int read = control.GetSerial(fd, info); read != 0) return read;
    if ((info.flags & ASYNC_LOW_LATENCY) != 0) return 0;
    info.flags |= ASYNC_LOW_LATENCY;
    if (const int set = control.SetSerial(fd, info); set != 0) return set;
    serial_struct kept{};
    if (const int read = control.GetSerial(fd, kept); read != 0) return read;
    return (kept.flags & ASYNC_LOW_LATENCY) != 0 ? 0 : -1;
}

// Low latency as the options ask (by default of a USB serial adapter, whose common drivers then set their
// latency timer to 1 ms), and the latency timer the adapter then runs at, where the system shows it: the
// line's tick. told says what the line runs at; false with why when low latency was required and refused.
bool SetUpLatency(int fd, const std::string& path, const LineOptions& options, const DeviceSystem& system,
                  DeviceLine& line, std::string& told, std::string& why) {
    platform::SerialAdapter adapter = platform::AdapterBehind(path, system.roots);
    const bool ask = options.lowLatency == LineOptions::LowLatency::On ||
                     (options.lowLatency == LineOptions::LowLatency::Auto && adapter.usbSerial);
    int refused = 0;
    if (ask) {
        refused = AskLowLatency(fd, system.control);
        if (refused != 0 && options.lowLatency == LineOptions::LowLatency::On)
            return why =
                       "the driver refused low latency" +
                       (refused > 0 ? " (" + ErrorText(refused) + ")" : std::string(": it did not keep it")),
                   false;
        // The driver sets its timer as it takes the request: what it runs at is read after.
        adapter = platform::AdapterBehind(path, system.roots);
    }
    if (adapter.latencyTimerMs > 1) line.SetTick(std::chrono::milliseconds(adapter.latencyTimerMs));
    const std::string outcome = !ask ? "" : refused == 0 ? "low latency" : "low latency refused";
    if (adapter.latencyTimerMs >= 0) {
        told = "USB latency " + std::to_string(adapter.latencyTimerMs) + " ms";
        if (!outcome.empty()) told += " (" + outcome + ")";
    } else {
        told = outcome;
    }
    return true;
}

void Append(std::string& facts, const std::string& fact) {
    if (fact.empty()) return;
    if (!facts.empty()) facts += ", ";
    facts += fact;
}

} // namespace

SerialControl& SystemSerialControl() {
    static SystemControl control;
    return control;
}

termios DriveLineRequest(termios settings) {
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARODD | CMSPAR | CRTSCTS);
    settings.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;
    // A character with a parity error reads as a zero byte, which the frame's check byte then catches.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | PARMRK);
    settings.c_iflag |= INPCK;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    return settings;
}

SettingsReadBack ReadBack(const termios& kept) {
    SettingsReadBack facts;
    facts.rate9600 = ::cfgetispeed(&kept) == B9600 && ::cfgetospeed(&kept) == B9600;
    facts.eightDataBits = (kept.c_cflag & CSIZE) == CS8;
    facts.oneStopBit = (kept.c_cflag & CSTOPB) == 0;
    // With CMSPAR the same two flags would mean space parity; without INPCK parity errors go unseen.
    facts.evenParity = (kept.c_cflag & (PARENB | PARODD | CMSPAR)) == PARENB && (kept.c_iflag & INPCK) != 0;
    facts.rawNoFlowControl = (kept.c_cflag & CRTSCTS) == 0 && (kept.c_lflag & (ICANON | ECHO | ISIG)) == 0 &&
                             (kept.c_iflag & (IXON | IXOFF)) == 0;
    return facts;
}

std::string DefaultDeviceFor(int port) {
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<Line> OpenDeviceLine(const std::string& path, const LineOptions& options,
                                     OpenFailure& failure, std::string& why) {
    return OpenDeviceLineOn(path, options, failure, why,
                            DeviceSystem{SystemSerialControl(), platform::ProcessDeviceRoots()});
}

namespace {

// The device opened and locked for this line alone; -1 with failure set when it cannot be.
int OpenAndLock(const std::string& path, OpenFailure& failure) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = errno == EBUSY                      ? OpenFailure::InUse
                  : errno == EACCES || errno == EPERM ? OpenFailure::AccessDenied
                                                      : OpenFailure::NotFound;
        return -1;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        failure = OpenFailure::NotALine;
        return -1;
    }
    // One owner per line. The lock refuses every other process that asks for it, root included, also a
    // second open in this process, and the system drops it when the holder dies. The exclusive flag
    // refuses later opens without CAP_SYS_ADMIN even by programs that never ask for the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        failure = OpenFailure::InUse;
        return -1;
    }
    return fd;
}

// A child that another thread of this process is starting holds a copy of every descriptor until its
// exec closes them, the lock and the exclusive flag of a line this process has just closed with them: a
// line held is asked again for this long before it counts as another program's.
constexpr std::chrono::milliseconds kHeldWhileAChildStarts{100};

} // namespace

std::unique_ptr<Line> OpenDeviceLineOn(const std::string& path, const LineOptions& options,
                                       OpenFailure& failure, std::string& why, const DeviceSystem& system) {
    const auto giveUp = std::chrono::steady_clock::now() + kHeldWhileAChildStarts;
    int fd = OpenAndLock(path, failure);
    while (fd < 0 && failure == OpenFailure::InUse && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fd = OpenAndLock(path, failure);
    }
    if (fd < 0) return nullptr;
    const bool pseudoTerminal = IsPseudoTerminal(fd);
    auto line = std::make_unique<DeviceLine>(fd, pseudoTerminal ? kStreamLineTiming : kSerialLineTiming);
    ::ioctl(fd, TIOCEXCL);
    if (!ConfigureDevice(fd, pseudoTerminal)) {
        failure = OpenFailure::Settings;
        return nullptr;
    }
    std::string rs485, latency;
    if (!SetUpRs485(fd, options, system.control, rs485, why) ||
        !SetUpLatency(fd, path, options, system, *line, latency, why)) {
        failure = OpenFailure::Option;
        return nullptr;
    }
    std::string facts;
    Append(facts, latency);
    Append(facts, rs485);
    line->SetFacts(std::move(facts));
    ::tcflush(fd, TCIOFLUSH);
    failure = OpenFailure::None;
    return line;
}

std::unique_ptr<Line> OpenTcpLine(const std::string& host, std::uint16_t port, OpenFailure& failure,
                                  std::chrono::milliseconds connectTimeout) {
    failure = OpenFailure::Connect;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        failure = OpenFailure::UnknownHost;
        return nullptr;
    }
    std::unique_ptr<Line> line;
    for (addrinfo* candidate = found; candidate != nullptr && !line; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0) continue;
        bool connected = ::connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            pollfd watched{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            connected = ::poll(&watched, 1, static_cast<int>(connectTimeout.count())) == 1 &&
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        if (!connected) {
            ::close(fd);
            continue;
        }
        // Frames are 4 bytes: send each at once instead of waiting to fill a segment.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        line = std::make_unique<TcpLine>(fd);
    }
    ::freeaddrinfo(found);
    if (line) failure = OpenFailure::None;
    return line;
}

} // namespace portservice
