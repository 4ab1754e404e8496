// Tells the reply to the request just sent from everything else that can arrive on a line: the late
// reply to an earlier request, the rest of a frame broken by noise, a noise burst. Replies carry no
// request identity; what identifies one is that it comes alone, in the drive's usual time, and is
// followed by silence. docs/frame-synchronisation.md describes the rules and what they cover.
//
// A line is trusted until something goes wrong on it (a frame missing, incomplete, followed by more
// bytes, or found bad by the caller); it is then suspect until a clean exchange, and on a suspect line a
// reply is only taken when it arrived alone, within the drive's usual reply time, no request before it went
// unanswered, and the line fell quiet after it; or when it ends an unbroken run of whole frames, one for each
// request still unanswered (the drive answers in order, so late replies come first and ours last). On a
// trusted line a frame costs what reading it costs; only bytes that arrive one at a time (a paced line) are
// followed by a short listen for a burst right behind them.
#pragma once

#include "portservice/Line.h"
#include "portservice/ReplyTimeEstimate.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace portservice {

class FrameReceiver {
public:
    using Clock = Line::Clock;

    enum class Result { Frame, NoFrame, Garbled, Unsure, LineFailed };

    static constexpr std::size_t kMaxFrame = 64;

    // A newly opened line: trusted, nothing known yet of the drive's reply time.
    void Attach(Line* line);
    void Detach();

    // The reply frame of count bytes (1 to kMaxFrame) to the request just sent, within timeout. Frame: it
    // is in frame. NoFrame: none in time (frame holds what partial bytes came, Received() says how many).
    // Garbled: bytes came that make no trustworthy frame; frame holds the last count of them, and the line
    // has been drained until quiet. Unsure: a lone frame came while an earlier request was unanswered, so
    // it may be that request's late reply; it is not taken (a request that only reads may be sent again).
    Result Receive(std::uint8_t* frame, std::size_t count, std::chrono::milliseconds timeout);
    // The caller found the frame bad: drains the line until it falls quiet, and distrusts it.
    void Reject();
    // A plain receive of exactly some count of bytes, outside this class: only its outcome is noted.
    void NotePlainReceive(bool complete);
    // Before an operation's first request: a suspect line is first left to fall quiet.
    void PrepareForRequest();

    bool Suspect() const { return suspect_; }
    // The bytes the last Receive took from the line.
    std::size_t Received() const { return received_; }

    // Listen at least this long for a burst right behind a paced frame.
    static constexpr std::chrono::microseconds kShortestTail{500};
    // A line that never falls quiet (a drive stuck sending, continuous noise) is given up on after this
    // many quiet times beyond the deadline, so that no receive runs on without bound.
    static constexpr int kNoisyLineQuiets = 8;
    // After this many suspect exchanges in a row whose single frame came at a time the drive does not
    // usually take, that time is taken as the drive's own: its timing has changed (another drive, a slower
    // adapter) and the line must not stay unusable.
    static constexpr int kRelearnAfter = 3;

private:
    // A trusted receive whose first wait brought got bytes (at end) other than a whole frame.
    Result ReceiveRest(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                       Clock::time_point deadline, long got, Clock::time_point end);
    Result ReceiveAlone(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                        Clock::time_point deadline);
    // Returns how many bytes it took from the line.
    std::size_t DrainUntilQuiet();
    void KeepLast(std::size_t count);
    void Accepted();

    Line* line_ = nullptr;
    LineTiming timing_ = kSerialLineTiming;
    bool suspect_ = false;
    int untimelyFrames_ = 0;
    // Requests sent since the last frame taken whose receive saw not a byte: their replies, if the drive
    // heard them, are still to come, and come before the reply to any later request.
    std::size_t unanswered_ = 0;
    std::size_t received_ = 0;
    Clock::time_point lastByte_{};
    ReplyTimeEstimate replyTime_;
    std::uint8_t scratch_[4 * kMaxFrame];
    std::size_t kept_ = 0; // bytes in scratch_
};

} // namespace portservice
