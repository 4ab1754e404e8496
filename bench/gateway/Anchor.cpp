#include "bench/gateway/Anchor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace gatewaybench {

namespace {

using Clock = std::chrono::steady_clock;

// The exchanges of the gateway's poll cycle, as the line sees them: parameters 1001 to 1010 and 1020, then
// the status (register 88, then register 1).
constexpr std::uint8_t kRegisters[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 88, 1};
// The status's halves are a run of reads: the port service sends the second request at once and listens
// behind the first reply while it crosses; only the run's last read keeps its listen.
constexpr bool kRunGoesOn[] = {false, false, false, false, false, false, false,
                               false, false, false, false, true,  false};
constexpr std::size_t kSteps = sizeof kRegisters;
constexpr std::chrono::milliseconds kReplyTimeout{1000};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1, frame = 4;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // One wake for the whole reply.
    setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &frame, sizeof frame);
    return fd;
}

enum class Phase { Idle, Reply, Tail };

struct Line {
    int fd = -1;
    Phase phase = Phase::Idle;
    std::size_t step = 0;
    std::uint8_t got[8] = {};
    std::size_t gotCount = 0;
    Clock::time_point cycle{};    // when the cycle in progress was due
    std::uint64_t generation = 0; // counts the timers set, so that an old one is known as such
};

struct Timer {
    Clock::time_point at;
    std::size_t line;
    std::uint64_t generation;
    bool operator>(const Timer& other) const { return at > other.at; }
};

} // namespace

AnchorResult RunAnchor(const std::vector<int>& ports, std::chrono::milliseconds interval,
                       std::chrono::nanoseconds characterTime, std::chrono::seconds warmUp,
                       std::chrono::seconds measure) {
    AnchorResult result;
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Line> lines(ports.size());
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
    const Clock::time_point begin = Clock::now();
    const auto tail = characterTime * 5 / 4;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        lines[i].fd = Connect(ports[i]);
        if (lines[i].fd < 0) continue;
        epoll_event event{EPOLLIN, {}};
        event.data.u64 = i;
        epoll_ctl(epoll, EPOLL_CTL_ADD, lines[i].fd, &event);
        lines[i].cycle = begin + interval * static_cast<long>(i) / static_cast<long>(ports.size());
        timers.push({lines[i].cycle, i, 0});
    }
    const Clock::time_point measureFrom = begin + warmUp, end = measureFrom + measure;
    bool measuring = false;
    double cpuFrom = 0;
    std::uint64_t exchangesFrom = 0, exchanges = 0;

    const auto setTimer = [&](std::size_t index, Clock::time_point at) {
        timers.push({at, index, ++lines[index].generation});
    };
    const auto send = [&](std::size_t index, Clock::time_point now) {
        Line& line = lines[index];
        const std::uint8_t reg = kRegisters[line.step];
        const std::uint8_t request[4] = {reg, 0, 0, reg};
        line.phase = Phase::Reply;
        line.gotCount = 0;
        if (write(line.fd, request, sizeof request) != 4) ++result.lost;
        setTimer(index, now + kReplyTimeout);
    };
    // The next request of the cycle, or the next cycle on the beat.
    const auto advance = [&](std::size_t index, Clock::time_point now) {
        Line& line = lines[index];
        if (++line.step < kSteps) {
            send(index, now);
            return;
        }
        line.step = 0;
        line.phase = Phase::Idle;
        line.cycle += interval;
        while (line.cycle + interval <= now)
            line.cycle += interval;
        setTimer(index, line.cycle);
    };

    epoll_event events[256];
    while (true) {
        Clock::time_point now = Clock::now();
        if (!measuring && now >= measureFrom) {
            measuring = true;
            cpuFrom = ThreadCpuSeconds();
            exchangesFrom = exchanges;
        }
        if (now >= end) break;
        // The timers due now.
        while (!timers.empty() && timers.top().at <= now) {
            const Timer timer = timers.top();
            timers.pop();
            Line& line = lines[timer.line];
            if (timer.generation != line.generation) continue;
            switch (line.phase) {
            case Phase::Idle:
                send(timer.line, now);
                break;
            case Phase::Reply:
                ++result.lost;
                advance(timer.line, now);
                break;
            case Phase::Tail: {
                std::uint8_t behind[16];
                const ssize_t got = recv(line.fd, behind, sizeof behind, MSG_DONTWAIT);
                if (got > 0) result.stray += static_cast<std::uint64_t>(got);
                advance(timer.line, now);
                break;
            }
            }
        }
        const Clock::time_point wake = std::min(end, timers.empty() ? end : timers.top().at);
        const auto left = std::max<Clock::duration>(wake - Clock::now(), Clock::duration::zero());
        timespec wait{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count()), 0};
        wait.tv_nsec = static_cast<long>((left - std::chrono::seconds(wait.tv_sec)).count());
        const int ready = epoll_pwait2(epoll, events, 256, &wait, nullptr);
        now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            const std::size_t index = static_cast<std::size_t>(events[i].data.u64);
            Line& line = lines[index];
            std::uint8_t buffer[16];
            const ssize_t got = recv(line.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) continue;
            if (line.phase != Phase::Reply) {
                result.stray += static_cast<std::uint64_t>(got);
                continue;
            }
            for (ssize_t b = 0; b < got && line.gotCount < sizeof line.got; ++b)
                line.got[line.gotCount++] = buffer[b];
            if (line.gotCount < 4) continue;
            ++exchanges;
            if (tail.count() > 0 && !kRunGoesOn[line.step]) {
                line.phase = Phase::Tail;
                setTimer(index, now + tail);
            } else {
                advance(index, now);
            }
        }
    }
    result.cpuSeconds = ThreadCpuSeconds() - cpuFrom;
    result.exchanges = exchanges - exchangesFrom;
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - measureFrom).count();
    for (const Line& line : lines)
        if (line.fd >= 0) close(line.fd);
    close(epoll);
    return result;
}

} // namespace gatewaybench
