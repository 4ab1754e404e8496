#include "protocol/EngineClock.h"

#include <atomic>

namespace qvt {

namespace {

std::atomic<EngineNowFunction> clockOverride{nullptr};

} // namespace

void SetEngineClock(EngineNowFunction now) {
    clockOverride.store(now, std::memory_order_release);
}

EngineClock::time_point EngineNow() {
    const EngineNowFunction now = clockOverride.load(std::memory_order_acquire);
    return now != nullptr ? now() : EngineClock::now();
}

} // namespace qvt
