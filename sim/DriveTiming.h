// When the drive answers, given when each request came in. A drive handles one request at a time: it
// starts a reply no sooner than its turnaround after the request came in whole, and no sooner than its
// think time after it finished sending the reply before. Requests that come in meanwhile wait on the line
// and are answered in turn. A late reply is late from when the drive takes its request up, so it holds up
// every request behind it. A drive that ignores requests while busy drops instead each one that comes in
// while it is taken up with another: from that request's end until the think time after its reply.
//
// All times on the line: a character time of zero (an unpaced line) makes every reply take no time.
#pragma once

#include <chrono>
#include <cstddef>

namespace qvtsim {

class DriveTiming {
public:
    using Clock = std::chrono::steady_clock;

    DriveTiming(std::chrono::nanoseconds think, bool ignoresWhileBusy,
                std::chrono::nanoseconds characterTime);

    // Whether the drive drops a request that came in whole at requestEnd, without a look at it.
    bool Ignores(Clock::time_point requestEnd) const;
    // When the first of the reply's characters starts. A request without a reply never reached the drive
    // and leaves its timing as it was.
    Clock::time_point Schedule(Clock::time_point requestEnd, std::chrono::nanoseconds turnaround,
                               std::chrono::nanoseconds late, std::size_t characters);
    // Until when the drive is taken up: the think time after its last reply's last character.
    Clock::time_point BusyUntil() const { return free_; }
    // The link was lost: whatever the drive had left to send is gone with it.
    void Reset();

private:
    std::chrono::nanoseconds think_;
    bool ignoresWhileBusy_;
    std::chrono::nanoseconds characterTime_;
    Clock::time_point free_ = Clock::time_point::min();
};

} // namespace qvtsim
