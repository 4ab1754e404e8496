// What a poll of many lines costs at the least, to hold the gateway against: one thread and one epoll for
// every line, each line asked for the same exchanges as the gateway's poll cycle makes, on the gateway's
// schedule. Each reply wakes the thread once (SO_RCVLOWAT: the whole frame), and each is followed by the
// listen the port service keeps behind a paced frame (a character time and a quarter), looked at with one
// read once it is over, save within a run of reads (the status's two halves), where the next request goes
// out at once. Nothing is published.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace gatewaybench {

struct AnchorResult {
    std::uint64_t exchanges = 0; // in the measured window
    std::uint64_t lost = 0;      // requests without their reply within the timeout, all the run
    std::uint64_t stray = 0;     // bytes that came in a listen behind a reply
    double cpuSeconds = 0;       // the thread's, in the measured window
    double wallSeconds = 0;
};

// Polls the lines on these loopback ports every interval, the lines' cycles spread evenly over it, for
// warmUp and then measure; characterTime 0 for unpaced lines (no listen behind a reply).
AnchorResult RunAnchor(const std::vector<int>& ports, std::chrono::milliseconds interval,
                       std::chrono::nanoseconds characterTime, std::chrono::seconds warmUp,
                       std::chrono::seconds measure);

} // namespace gatewaybench
