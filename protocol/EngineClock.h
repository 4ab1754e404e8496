// The clock the engine bounds its repeats by: the system's steady clock, or, for a model of the line run
// in virtual time, that model's clock. One for the process, set before any engine runs.
#pragma once

#include <chrono>

namespace qvt {

using EngineClock = std::chrono::steady_clock;
using EngineNowFunction = EngineClock::time_point (*)();

// nullptr gives the system's clock back.
void SetEngineClock(EngineNowFunction now);
EngineClock::time_point EngineNow();

} // namespace qvt
