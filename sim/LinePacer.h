// The timing of a real 9600 baud 8E1 line, for a link that has none of its own (a pseudo-terminal or a
// socket delivers a whole frame at once). Each character takes 11 bit times, 1.146 ms, in each direction,
// and a direction carries one character at a time.
#pragma once

#include <chrono>

namespace qvtsim {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kCharacterTime{1'145'833};

    // A character time of zero: no pacing, every character is there when it is read or written.
    explicit LinePacer(std::chrono::nanoseconds characterTime);

    // When a character read from the link at readAt has come in whole, had it crossed a real line.
    Clock::time_point Receive(Clock::time_point readAt);
    // When a character that may start at earliest has gone out whole: the time to hand it to the link.
    Clock::time_point Send(Clock::time_point earliest);
    // The link was lost: both directions are idle.
    void Reset();

private:
    std::chrono::nanoseconds characterTime_;
    Clock::time_point inboundFree_{};
    Clock::time_point outboundFree_{};
};

} // namespace qvtsim
