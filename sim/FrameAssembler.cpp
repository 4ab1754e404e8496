#include "sim/FrameAssembler.h"

namespace qvtsim {

FrameAssembler::FrameAssembler(Clock::duration gap) : gap_(gap) {}

std::optional<Frame> FrameAssembler::Feed(std::uint8_t character, Clock::time_point arrival) {
    if (gathered_ > 0 && gap_ > Clock::duration::zero() && arrival - lastArrival_ > gap_) Reset();
    lastArrival_ = arrival;
    frame_[gathered_++] = character;
    if (gathered_ < frame_.size()) return std::nullopt;
    gathered_ = 0;
    return frame_;
}

void FrameAssembler::Reset() {
    dropped_ += gathered_;
    gathered_ = 0;
}

} // namespace qvtsim
