// How late the server's timed sleeps come back, learnt as it goes. Even slept to a time on the clock, a
// thread wakes some tens of microseconds after it (the timer's interrupt, the scheduler), so a character
// handed over on waking reaches the line that much late, every one of them. The server aims each sleep
// early by this estimate instead.
#pragma once

#include <chrono>

namespace qvtsim {

class WakeLateness {
public:
    // One wake-up that a busy machine held back counts as no more than this, so it cannot pull the
    // following characters early by as much.
    static constexpr std::chrono::nanoseconds kMostCounted{150'000};

    // A sleep to a time came back late by this much (zero or more).
    void Record(std::chrono::nanoseconds late);
    // How early to aim the next sleep: a running average, an eighth of the way to each new wake-up.
    std::chrono::nanoseconds Lead() const { return estimate_; }

private:
    std::chrono::nanoseconds estimate_{};
};

} // namespace qvtsim
