#include "sim/DriveTiming.h"

#include <algorithm>

namespace qvtsim {

DriveTiming::DriveTiming(std::chrono::nanoseconds think, bool ignoresWhileBusy,
                         std::chrono::nanoseconds characterTime)
    : think_(think), ignoresWhileBusy_(ignoresWhileBusy), characterTime_(characterTime) {}

bool DriveTiming::Ignores(Clock::time_point requestEnd) const {
    return ignoresWhileBusy_ && requestEnd < free_;
}

DriveTiming::Clock::time_point DriveTiming::Schedule(Clock::time_point requestEnd,
                                                     std::chrono::nanoseconds turnaround,
                                                     std::chrono::nanoseconds late, std::size_t characters) {
    const Clock::time_point start = std::max(requestEnd + turnaround, free_) + late;
    if (characters == 0) return start;
    free_ = start + static_cast<std::int64_t>(characters) * characterTime_ + think_;
    return start;
}

void DriveTiming::Reset() {
    free_ = Clock::time_point::min();
}

} // namespace qvtsim
