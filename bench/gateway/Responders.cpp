#include "bench/gateway/Responders.h"

#include "sim/DriveOptions.h"
#include "sim/FaultPlan.h"
#include "sim/FrameAssembler.h"
#include "sim/LinePacer.h"
#include "sim/VirtualDrive.h"
#include "sim/server/TcpListener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <pthread.h>
#include <queue>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace gatewaybench {

namespace {

qvtsim::DriveOptions OptionsFor(int index) {
    qvtsim::DriveOptions options;
    options.seed = static_cast<std::uint64_t>(index) + 1;
    return options;
}

// The epoll data of a line's listener and of its client.
constexpr std::uint64_t kClientBit = std::uint64_t{1} << 32;
constexpr std::uint64_t kStopData = ~std::uint64_t{0};
// Register 2 (parameter 1002) is read once in each of the bench's poll cycles and nowhere else.
constexpr std::uint8_t kCycleRegister = 2;

} // namespace

struct Responders::Line {
    explicit Line(int index, bool paced)
        : drive(OptionsFor(index), qvtsim::FaultPlan()), assembler(qvtsim::FrameAssembler::kDefaultGap),
          pacer(paced ? qvtsim::LinePacer::kCharacterTime : std::chrono::nanoseconds(0)) {}
    qvtsim::TcpListener listener;
    int client = -1;
    qvtsim::VirtualDrive drive;
    qvtsim::FrameAssembler assembler;
    qvtsim::LinePacer pacer;
    // The reply's characters and when each has crossed the line whole.
    std::deque<std::pair<std::uint8_t, Clock::time_point>> out;
    Clock::time_point frameSeen{}; // when the first character of the frame being gathered was read
    bool sending = false;          // among the lines with characters still to hand over
};

Responders::Responders(int lines, bool paced) : lineCount_(lines), paced_(paced), cycleStarts_(lines) {}

Responders::~Responders() {
    Stop();
    for (auto& line : lines_)
        if (line->client >= 0) close(line->client);
    if (epoll_ >= 0) close(epoll_);
    if (stop_ >= 0) close(stop_);
}

bool Responders::Start(std::string& why) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || stop_ < 0) {
        why = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    epoll_event stopEvent{EPOLLIN, {}};
    stopEvent.data.u64 = kStopData;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stopEvent);
    for (int i = 0; i < lineCount_; ++i) {
        lines_.push_back(std::make_unique<Line>(i, paced_));
        why = lines_.back()->listener.Open("127.0.0.1", 0);
        if (!why.empty()) return false;
        ports_.push_back(lines_.back()->listener.Port());
        epoll_event event{EPOLLIN, {}};
        event.data.u64 = static_cast<std::uint64_t>(i);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, lines_.back()->listener.Fd(), &event);
    }
    thread_ = std::thread(&Responders::Run, this);
    return true;
}

void Responders::Stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
    thread_.join();
}

double Responders::CpuSeconds() const {
    clockid_t clock{};
    timespec used{};
    if (!thread_.joinable() ||
        pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

std::vector<std::vector<Responders::Clock::time_point>> Responders::TakeCycleStarts() {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<Clock::time_point>> taken(static_cast<std::size_t>(lineCount_));
    taken.swap(cycleStarts_);
    return taken;
}

void Responders::Drop(Line& line) {
    if (line.client < 0) return;
    close(line.client);
    line.client = -1;
    line.out.clear();
    line.assembler.Reset();
}

void Responders::Accept(std::size_t index) {
    Line& line = *lines_[index];
    const int client = line.listener.Accept();
    if (client < 0) return;
    // One client at a time: a new one (the next host on the line) takes the line over.
    Drop(line);
    line.client = client;
    epoll_event event{EPOLLIN, {}};
    event.data.u64 = kClientBit | index;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, client, &event);
}

void Responders::Read(std::size_t index, Clock::time_point now) {
    Line& line = *lines_[index];
    std::uint8_t buffer[256];
    const ssize_t got = read(line.client, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        Drop(line);
        return;
    }
    for (ssize_t i = 0; i < got; ++i) {
        if (line.assembler.Gathered() == 0) line.frameSeen = now;
        const Clock::time_point in = line.pacer.Receive(now);
        const auto frame = line.assembler.Feed(buffer[i], in);
        if (!frame) continue;
        ++exchanges_;
        if ((*frame)[0] == kCycleRegister && (*frame)[1] == 0 && (*frame)[2] == 0) {
            std::lock_guard lock(mutex_);
            cycleStarts_[index].push_back(line.frameSeen);
        }
        const qvtsim::DriveResponse response = line.drive.Take(*frame);
        const Clock::time_point start = in + response.delay;
        for (const std::uint8_t character : response.bytes)
            line.out.emplace_back(character, paced_ ? line.pacer.Send(start) : now);
        if (!line.out.empty() && !line.sending) {
            line.sending = true;
            sending_.push_back(index);
        }
    }
}

Responders::Clock::time_point Responders::WriteDue(Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    std::uint8_t buffer[256];
    // Only the lines with a reply under way: a thousand lines walked at every character would cost more
    // than the characters.
    std::size_t kept = 0;
    for (const std::size_t index : sending_) {
        Line& line = *lines_[index];
        std::size_t count = 0;
        while (!line.out.empty() && line.out.front().second <= now && count < sizeof buffer) {
            buffer[count++] = line.out.front().first;
            line.out.pop_front();
        }
        if (count > 0 && line.client >= 0 && write(line.client, buffer, count) < 0 && errno != EAGAIN)
            Drop(line);
        if (line.out.empty()) {
            line.sending = false;
            continue;
        }
        next = std::min(next, line.out.front().second);
        sending_[kept++] = index;
    }
    sending_.resize(kept);
    return next;
}

void Responders::Run() {
    epoll_event events[256];
    Clock::time_point next = Clock::time_point::max();
    while (true) {
        timespec wait{1, 0};
        if (next != Clock::time_point::max()) {
            const auto left = std::max<Clock::duration>(next - Clock::now(), Clock::duration::zero());
            wait.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count());
            wait.tv_nsec = static_cast<long>((left - std::chrono::seconds(wait.tv_sec)).count());
        }
        const int ready = epoll_pwait2(epoll_, events, 256, &wait, nullptr);
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t data = events[i].data.u64;
            if (data == kStopData) return;
            const std::size_t index = static_cast<std::size_t>(data & 0xFFFFFFFF);
            if ((data & kClientBit) != 0)
                Read(index, now);
            else
                Accept(index);
        }
        next = WriteDue(Clock::now());
    }
}

} // namespace gatewaybench
