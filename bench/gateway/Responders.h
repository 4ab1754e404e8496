// Many virtual drives served from one thread and one epoll: each on a TCP port of its own on loopback, one
// client at a time, paced like a line at 9600 baud 8E1 if asked (each character of a request taken when
// it would have crossed the line whole, each character of the reply handed over on its own at the time it
// would have), so that a thousand lines cost the bench little.
//
// Besides answering, the responders count the exchanges and note when each line was asked for register 2
// (parameter 1002, read once in each of the bench's poll cycles and by nothing else): a fixed step into
// each cycle, by which the schedule's lateness is measured.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gatewaybench {

class Responders {
public:
    using Clock = std::chrono::steady_clock;

    Responders(int lines, bool paced);
    ~Responders();
    Responders(const Responders&) = delete;
    Responders& operator=(const Responders&) = delete;

    // Listens on every line's port and starts the thread. False, with why, when that fails.
    bool Start(std::string& why);
    void Stop();
    const std::vector<int>& Ports() const { return ports_; }

    // The responders' thread's CPU time so far.
    double CpuSeconds() const;
    // Requests answered, on all lines together.
    std::uint64_t Exchanges() const { return exchanges_; }
    // For each line, when each poll cycle reached register 2 (its request was read), since the last call.
    std::vector<std::vector<Clock::time_point>> TakeCycleStarts();

private:
    struct Line;
    void Run();
    void Accept(std::size_t index);
    void Read(std::size_t index, Clock::time_point now);
    void Drop(Line& line);
    // Hands over what is due on every line; the time of the next character due, or max.
    Clock::time_point WriteDue(Clock::time_point now);

    int lineCount_;
    bool paced_;
    std::vector<std::unique_ptr<Line>> lines_;
    std::vector<int> ports_;
    std::vector<std::size_t> sending_; // the lines whose reply is still being handed over
    int epoll_ = -1;
    int stop_ = -1; // eventfd
    std::thread thread_;
    std::atomic<std::uint64_t> exchanges_{0};
    std::mutex mutex_; // the cycle starts
    std::vector<std::vector<Clock::time_point>> cycleStarts_;
};

} // namespace gatewaybench
