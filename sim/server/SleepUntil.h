// A sleep to a time on the monotonic clock itself, not for a span worked out before the wait: each paced
// character keeps its place on the line's schedule however late the sleep begins.
#pragma once

#include <chrono>

namespace qvtsim {

// Signals that interrupt the sleep do not end it early.
void SleepUntil(std::chrono::steady_clock::time_point due);

} // namespace qvtsim
