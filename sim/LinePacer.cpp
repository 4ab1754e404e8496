#include "sim/LinePacer.h"

#include <algorithm>

namespace qvtsim {

LinePacer::LinePacer(std::chrono::nanoseconds characterTime)
    : characterTime_(characterTime), spacing_(characterTime) {}

void LinePacer::SetLinkDelay(std::chrono::nanoseconds inbound, std::chrono::nanoseconds outbound) {
    const auto held = [this](std::chrono::nanoseconds delay) {
        return std::clamp(delay, std::chrono::nanoseconds::zero(), characterTime_);
    };
    inboundDelay_ = held(inbound);
    outboundDelay_ = held(outbound);
}

LinePacer::Clock::time_point LinePacer::Receive(Clock::time_point readAt) {
    inboundFree_ = std::max(readAt - inboundDelay_, inboundFree_) + characterTime_;
    return inboundFree_;
}

LinePacer::Clock::time_point LinePacer::Send(Clock::time_point earliest) {
    outboundFree_ = std::max(earliest, outboundFree_) + characterTime_;
    return outboundFree_;
}

LinePacer::Clock::time_point LinePacer::HandOver(Clock::time_point due, Clock::time_point seen) {
    lastHandOver_ = NextHandOver(due, seen);
    return lastHandOver_;
}

LinePacer::Clock::time_point LinePacer::NextHandOver(Clock::time_point due, Clock::time_point seen) const {
    return std::max({due - outboundDelay_, seen, lastHandOver_ + spacing_});
}

void LinePacer::Reset() {
    inboundFree_ = Clock::time_point::min();
    outboundFree_ = Clock::time_point::min();
    lastHandOver_ = Clock::time_point::min();
}

} // namespace qvtsim
