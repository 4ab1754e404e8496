#include "sim/server/SleepUntil.h"

#include <cerrno>
#include <time.h>

namespace qvtsim {

void SleepUntil(std::chrono::steady_clock::time_point due) {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(sinceEpoch / 1'000'000'000),
                      static_cast<long>(sinceEpoch % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

} // namespace qvtsim
