// The timing of a real 9600 baud 8E1 line, for a link that has none of its own (a pseudo-terminal or a
// socket delivers a whole frame at once). Each character takes 11 bit times, 1.146 ms, in each direction,
// and a direction carries one character at a time.
//
// The link is not a wire, though: it takes a while of its own to deliver, which a wire does not. A
// character the server reads left the host that long before, and one it hands over reaches the host that
// long after. With the link's delay given, the pacer takes it out of both: it stamps a character read as
// come in whole from when the host handed it over, and hands each reply character to the link early by
// the outbound delay, so the host sees it when a wire would have delivered it.
#pragma once

#include <chrono>

namespace qvtsim {

class LinePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kCharacterTime{1'145'833};

    // A character time of zero: no pacing, every character is there when it is read or written.
    explicit LinePacer(std::chrono::nanoseconds characterTime);

    // The link's own delay to the server (inbound) and to the host (outbound). Each is held to between
    // zero and one character time: a character read is then never stamped as come in before it was read,
    // and a reply character never handed over before the request it answers has come in. No effect
    // without pacing.
    void SetLinkDelay(std::chrono::nanoseconds inbound, std::chrono::nanoseconds outbound);
    std::chrono::nanoseconds InboundDelay() const { return inboundDelay_; }
    std::chrono::nanoseconds OutboundDelay() const { return outboundDelay_; }

    // When a character read from the link at readAt has come in whole, had it crossed a real line.
    Clock::time_point Receive(Clock::time_point readAt);
    // When a character that may start at earliest has gone out whole: the time the host should have it.
    Clock::time_point Send(Clock::time_point earliest);
    // The time to hand the link a character that the host should have at due, answering a request whose
    // last character the server read at seen: the outbound delay early, but never before seen and never
    // within a character time of the character handed over before it.
    Clock::time_point HandOver(Clock::time_point due, Clock::time_point seen);
    // The time HandOver would give now, without taking it: the server waits for it, then hands over.
    Clock::time_point NextHandOver(Clock::time_point due, Clock::time_point seen) const;
    // An adapter that hands characters on in batches (a FIFO, a USB timer): HandOver then takes a whole
    // batch at once, and the next batch goes no sooner than this one rather than a character time later.
    void HandOverInBatches(bool batches) {
        spacing_ = batches ? std::chrono::nanoseconds::zero() : characterTime_;
    }
    // The link was lost: both directions are idle.
    void Reset();

private:
    std::chrono::nanoseconds characterTime_;
    std::chrono::nanoseconds spacing_; // between two hand-overs
    std::chrono::nanoseconds inboundDelay_{};
    std::chrono::nanoseconds outboundDelay_{};
    Clock::time_point inboundFree_ = Clock::time_point::min();
    Clock::time_point outboundFree_ = Clock::time_point::min();
    Clock::time_point lastHandOver_ = Clock::time_point::min();
};

} // namespace qvtsim
