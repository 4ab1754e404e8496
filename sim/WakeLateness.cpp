#include "sim/WakeLateness.h"

#include <algorithm>

namespace qvtsim {

void WakeLateness::Record(std::chrono::nanoseconds late) {
    const auto counted = std::clamp(late, std::chrono::nanoseconds::zero(), kMostCounted);
    estimate_ += (counted - estimate_) / 8;
}

} // namespace qvtsim
