// Gathers request frames from the characters of the line, which may come in any pieces.
//
// Frames carry no start marker, so the drive finds their starts by the line's silences: when more than
// the gap time passes between two characters, the characters gathered so far are dropped and the next one
// starts a new frame. A host always sends a frame's four characters back to back and waits for the reply
// (or its timeout) before the next one, so a noise character or a torn frame costs at most that one
// exchange. A frame whose check byte is wrong is still a frame: the drive answers it with 0x47.
#pragma once

#include "sim/DriveFrame.h"

#include <chrono>
#include <cstddef>
#include <optional>

namespace qvtsim {

class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    // A drive drops a torn frame after 20 ms of silence: more than 17 character times at 9600 baud, far
    // less than any reply timeout a host uses.
    static constexpr std::chrono::milliseconds kDefaultGap{20};

    // A gap of zero keeps every character, however long the silence before it.
    explicit FrameAssembler(Clock::duration gap);

    // Takes one character that arrived at the given time; gives the frame it completes, if any.
    std::optional<Frame> Feed(std::uint8_t character, Clock::time_point arrival);
    // Drops a torn frame, as when the link is lost.
    void Reset();
    std::size_t Gathered() const { return gathered_; }
    // Characters dropped so far, by the gap rule or by Reset.
    std::size_t Dropped() const { return dropped_; }

private:
    Clock::duration gap_;
    Frame frame_{};
    std::size_t gathered_ = 0;
    std::size_t dropped_ = 0;
    Clock::time_point lastArrival_{};
};

} // namespace qvtsim
