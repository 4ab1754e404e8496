#include "sim/LinePacer.h"

#include <algorithm>

namespace qvtsim {

LinePacer::LinePacer(std::chrono::nanoseconds characterTime) : characterTime_(characterTime) {}

LinePacer::Clock::time_point LinePacer::Receive(Clock::time_point readAt) {
    inboundFree_ = std::max(readAt, inboundFree_) + characterTime_;
    return inboundFree_;
}

LinePacer::Clock::time_point LinePacer::Send(Clock::time_point earliest) {
    outboundFree_ = std::max(earliest, outboundFree_) + characterTime_;
    return outboundFree_;
}

void LinePacer::Reset() {
    inboundFree_ = {};
    outboundFree_ = {};
}

} // namespace qvtsim
