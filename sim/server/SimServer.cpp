#include "sim/server/SimServer.h"

#include "sim/server/PseudoTerminal.h"
#include "sim/server/SleepUntil.h"
#include "sim/server/TcpListener.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace qvtsim {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
sigset_t waitMask; // the mask in force while waiting: the stop signals let through

void RequestStop(int) {
    stopRequested = 1;
}

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char item[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(item, sizeof item, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += item;
    }
    return text;
}

} // namespace

void SimServer::PrepareStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, signal);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waitMask, signal);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // A TCP client that goes away mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

std::chrono::nanoseconds CharacterTime(const SimSettings& settings) {
    return settings.pace ? LinePacer::kCharacterTime : std::chrono::nanoseconds::zero();
}

// Without pacing a character takes no time on the line, and an adapter has nothing to gather by.
DeliveryModel Delivery(const SimSettings& settings) {
    return settings.pace ? settings.delivery : DeliveryModel{};
}

double Milliseconds(std::chrono::nanoseconds span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

} // namespace

SimServer::SimServer(const SimSettings& settings, VirtualDrive& drive)
    : settings_(settings), drive_(drive), started_(Clock::now()), assembler_(settings.frameGap),
      pacer_(CharacterTime(settings)),
      timing_(settings.drive.think, settings.drive.ignoresWhileBusy, CharacterTime(settings)),
      delivery_(Delivery(settings), CharacterTime(settings), started_) {
    pacer_.HandOverInBatches(Delivery(settings).kind != DeliveryModel::Kind::Byte);
}

std::string SimServer::OpenByteLog() {
    if (settings_.byteLogPath.empty()) return {};
    return byteLog_.Open(settings_.byteLogPath);
}

void SimServer::MeasureLink(PseudoTerminal& terminal) {
    if (!settings_.pace) return;
    // Measured with the timer slack the server works with, see Serve.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const PseudoTerminal::Delivery delivery =
        terminal.MeasureDelivery(kLinkMeasureExchanges, LinePacer::kCharacterTime);
    pacer_.SetLinkDelay(delivery.toDrive, delivery.toHost);
    Trace("the pseudo-terminal delivers in %lld us to the drive and %lld us to the host: the line's "
          "timing takes them out",
          static_cast<long long>(pacer_.InboundDelay().count() / 1000),
          static_cast<long long>(pacer_.OutboundDelay().count() / 1000));
}

int SimServer::ServePseudoTerminal(PseudoTerminal& terminal) {
    linkFd_ = terminal.MasterFd();
    linkOwned_ = false;
    return Serve(-1, nullptr, &terminal);
}

int SimServer::ServeTcp(TcpListener& listener) {
    return Serve(listener.Fd(), &listener, nullptr);
}

int SimServer::Serve(int listenFd, TcpListener* listener, PseudoTerminal* terminal) {
    // The system lets a timer run late by 50 us by default, to gather wake-ups: a paced character would
    // come late by that much, and the line run slow.
    if (settings_.pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (!stopRequested) {
        pollfd watched[3];
        nfds_t count = 0;
        int stdinSlot = -1, listenSlot = -1, linkSlot = -1;
        if (settings_.exitOnStdinEof) {
            stdinSlot = static_cast<int>(count);
            watched[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        // One client at a time: further ones wait in the backlog until this one goes.
        if (listenFd >= 0 && linkFd_ < 0) {
            listenSlot = static_cast<int>(count);
            watched[count++] = {listenFd, POLLIN, 0};
        }
        if (linkFd_ >= 0) {
            linkSlot = static_cast<int>(count);
            watched[count++] = {linkFd_, POLLIN, 0};
        }

        timespec timeout{};
        timespec* wait = nullptr;
        Clock::time_point aim = Clock::time_point::max();
        if (!inbound_.empty() || !outbound_.empty()) {
            Clock::time_point due = Clock::time_point::max();
            if (!inbound_.empty()) due = inbound_.front().due;
            if (!outbound_.empty()) due = std::min(due, NextWrite());
            // Aimed early by how late wake-ups have come back; each timed sleep adds to that estimate.
            aim = due - wakeLateness_.Lead();
            const auto left = std::max(Clock::duration::zero(), aim - kFinalApproach - Clock::now());
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
            wait = &timeout;
        } else {
            // Nothing to do until the host or a signal comes: the log costs no character its time now.
            byteLog_.Flush();
        }
        const int ready = ppoll(watched, count, wait, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "qvt-sim: ppoll: %s\n", std::strerror(errno));
            return 1;
        }
        if (ready == 0 && wait != nullptr) {
            if (Clock::now() < aim) {
                SleepUntil(aim);
                if (settings_.pace) wakeLateness_.Record(Clock::now() - aim);
            }
        }
        const Clock::time_point now = Clock::now();

        if (stdinSlot >= 0 && watched[stdinSlot].revents != 0) {
            char discard[256];
            const ssize_t got = read(STDIN_FILENO, discard, sizeof discard);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                Trace("standard input closed");
                return 0;
            }
        }
        if (listenSlot >= 0 && (watched[listenSlot].revents & POLLIN) != 0) {
            linkFd_ = listener->Accept();
            if (linkFd_ >= 0) {
                linkOwned_ = true;
                Trace("client connected");
            }
        }
        if (linkSlot >= 0 && watched[linkSlot].revents != 0 && !ReadLink(now)) {
            if (!linkOwned_) {
                std::fprintf(stderr, "qvt-sim: the pseudo-terminal failed: %s\n", std::strerror(errno));
                return 1;
            }
            Trace("client closed");
            DropLink();
        }
        // What falls due within a wake-up's lateness is done now: a sleep for it would come back late.
        RunDue(Clock::now() + wakeLateness_.Lead(), terminal);
    }
    Trace("stopped by a signal");
    return 0;
}

// False when the link has gone.
bool SimServer::ReadLink(Clock::time_point now) {
    std::uint8_t buffer[512];
    const ssize_t got = read(linkFd_, buffer, sizeof buffer);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
        inbound_.push_back({buffer[i], pacer_.Receive(now), now});
        byteLog_.Record(ByteLog::Direction::FromHost, inbound_.back().due, now, buffer[i]);
    }
    return true;
}

void SimServer::RunDue(Clock::time_point horizon, PseudoTerminal* terminal) {
    while (!inbound_.empty() && inbound_.front().due <= horizon) {
        const TimedCharacter taken = inbound_.front();
        inbound_.pop_front();
        if (settings_.echo) Echo(taken);
        const std::size_t droppedBefore = assembler_.Dropped();
        const auto frame = assembler_.Feed(taken.character, taken.due);
        if (assembler_.Dropped() != droppedBefore)
            Trace("dropped %zu character(s) of a torn frame", assembler_.Dropped() - droppedBefore);
        if (frame) Respond(*frame, taken.due, taken.seen);
    }
    if (!WriteDue(horizon, terminal)) DropLink();
}

void SimServer::Respond(const Frame& request, Clock::time_point arrival, Clock::time_point seen) {
    if (timing_.Ignores(arrival)) {
        Trace("ignored %s: the drive is busy for %.1f ms more", Hex(request.data(), request.size()).c_str(),
              Milliseconds(timing_.BusyUntil() - arrival));
        return;
    }
    const DriveResponse response = drive_.Take(request);
    const Clock::time_point start =
        timing_.Schedule(arrival, response.delay - response.late, response.late, response.bytes.size());
    if (settings_.trace) {
        const std::string sent =
            response.bytes.empty() ? "(nothing)" : Hex(response.bytes.data(), response.bytes.size());
        const std::string fault =
            response.fault.kind == FaultKind::None ? "" : "  " + FaultPlan::Describe(response.fault);
        char after[48] = "";
        if (!response.bytes.empty() && start > arrival)
            std::snprintf(after, sizeof after, "  after %.1f ms", Milliseconds(start - arrival));
        Trace("#%llu %s -> %s%s%s", static_cast<unsigned long long>(response.frameNumber),
              Hex(request.data(), request.size()).c_str(), sent.c_str(), fault.c_str(), after);
    }
    for (const std::uint8_t character : response.bytes) {
        const Clock::time_point end = pacer_.Send(start);
        outbound_.push_back({character, end, seen});
        delivery_.Add(end);
    }
}

void SimServer::Echo(const TimedCharacter& character) {
    // The host's own character comes back as it crosses the line, among the drive's by the time each
    // crossed it (a drive sending meanwhile collides with it), through the same adapter.
    const auto later = std::upper_bound(
        outbound_.begin(), outbound_.end(), character.due,
        [](Clock::time_point due, const TimedCharacter& queued) { return due < queued.due; });
    if (later == outbound_.end()) {
        outbound_.push_back(character);
        delivery_.Add(character.due);
        return;
    }
    outbound_.insert(later, character);
    delivery_.Reset();
    for (const TimedCharacter& queued : outbound_)
        delivery_.Add(queued.due);
}

SimServer::Clock::time_point SimServer::NextWrite() const {
    const auto batch = delivery_.Next();
    if (!batch) return Clock::time_point::max();
    // The batch's last character answers the latest request of those in it.
    return pacer_.NextHandOver(batch->at, outbound_[batch->count - 1].seen);
}

// False when the link has gone.
bool SimServer::WriteDue(Clock::time_point horizon, PseudoTerminal* terminal) {
    // What is due goes in one write, each batch of the adapter whole.
    writing_.clear();
    writingDue_.clear();
    for (auto batch = delivery_.Next(); batch && NextWrite() <= horizon; batch = delivery_.Next()) {
        const Clock::time_point due = pacer_.HandOver(batch->at, outbound_[batch->count - 1].seen);
        for (std::size_t i = 0; i < batch->count; ++i) {
            writing_.push_back(outbound_.front().character);
            writingDue_.push_back(due);
            outbound_.pop_front();
        }
        delivery_.HandedOn();
    }
    if (writing_.empty() || linkFd_ < 0) return true;
    const ssize_t written = write(linkFd_, writing_.data(), writing_.size());
    const int writeError = errno;
    if (byteLog_.IsOpen()) {
        const Clock::time_point done = Clock::now();
        for (ssize_t i = 0; i < written; ++i)
            byteLog_.Record(ByteLog::Direction::ToHost, writingDue_[i], done, writing_[i]);
    }
    if (written < 0 && writeError != EAGAIN && writeError != EINTR) return !linkOwned_;
    if (written < static_cast<ssize_t>(writing_.size())) {
        // Nobody reads the line: what does not fit is lost, as on a wire with no one listening.
        Trace("lost %zu character(s): the host does not read",
              writing_.size() - static_cast<std::size_t>(std::max<ssize_t>(written, 0)));
        if (terminal != nullptr) terminal->DiscardUnread();
    }
    return true;
}

void SimServer::DropLink() {
    if (linkOwned_ && linkFd_ >= 0) close(linkFd_);
    if (linkOwned_) linkFd_ = -1;
    linkOwned_ = false;
    inbound_.clear();
    outbound_.clear();
    assembler_.Reset();
    pacer_.Reset();
    timing_.Reset();
    delivery_.Reset();
}

void SimServer::Trace(const char* format, ...) const {
    if (!settings_.trace) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    std::fprintf(stderr, "%11.6f ", seconds);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

} // namespace qvtsim
