// Tells the reply to the request just sent from everything else that can arrive on a line: the late
// reply to an earlier request, the rest of a frame broken by noise, a noise burst. Replies carry no
// request identity. What places a frame is what the drive does: it answers the requests it heard in order,
// one reply each, and starts each reply soon after the request or, when requests queued behind a late
// reply, within its think time after the reply before. docs/frame-synchronisation.md gives the rules and
// the argument for each.
//
// The receiver counts the replies the drive may still send. When that count is just the reply to the
// request just sent (nothing is owed from before), the line is trusted and a frame costs what reading it
// costs; only bytes that arrive one at a time (a paced line) are followed by a short listen for a burst
// right behind them. Otherwise a frame is only taken when the line can place it: it ends a run of one frame
// for each reply owed, or nothing followed it for as long as the drive would take to send the next reply
// of its queue. A frame the line cannot place is never taken (Unsure): the line is re-synchronised before
// the next request, by waiting until every reply still owed has come or can no longer come.
#pragma once

#include "portservice/Line.h"
#include "portservice/LineOptions.h"
#include "portservice/ReplyTimeEstimate.h"
#include "portservice/SyncBounds.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace portservice {

class FrameReceiver {
public:
    using Clock = Line::Clock;

    enum class Result { Frame, NoFrame, Garbled, Unsure, LineFailed };
    // What comes after a receive: the host's next step, or at once another request of the same run of
    // reads, whatever this reply holds.
    enum class Then { Settle, NextRequest };

    static constexpr std::size_t kMaxFrame = 64;

    // A newly opened line: trusted, nothing owed, nothing known yet of the drive's reply time.
    void Attach(Line* line);
    // The same line opened again (a TCP server that came back): what the drive owes still holds.
    void Reattach(Line* line);
    void Detach();
    void SetBounds(const SyncBounds& bounds);
    const SyncBounds& Bounds() const { return bounds_; }
    // Whether the line's adapter hands back a copy of each request; Auto judges it from the line. A newly
    // attached line has shown nothing yet.
    void SetEcho(LineOptions::Echo echo);
    // Whether the listen behind a paced frame may run while the next request of a run of reads crosses the
    // line: not where the host's transmitter is switched on around each request (RS-485 direction
    // control), which leaves the receiver deaf meanwhile.
    void SetListenBesideRequests(bool allowed) { listenBesideRequests_ = allowed; }
    // The request just sent, for telling its copy from the reply on a line that may echo.
    void NoteRequest(const std::uint8_t* request, std::size_t length) {
        requestLength_ = length < kMaxFrame ? length : kMaxFrame;
        std::memcpy(request_, request, requestLength_);
    }
    // The last Receive dropped the copy of its request in front of the reply.
    bool EchoDropped() const { return echoDropped_; }
    const std::uint8_t* Request() const { return request_; }
    std::size_t RequestLength() const { return requestLength_; }

    // The reply frame of count bytes (1 to kMaxFrame) to the request just sent, within timeout. Frame: it
    // is in frame. NoFrame: none in time (frame holds what partial bytes came, Received() says how many).
    // Garbled: bytes came that make no trustworthy frame; frame holds the last count of them, and the line
    // has been left to fall quiet. Unsure: frames came but the line cannot tell whether the last of them
    // answers this request; it is not taken, and the line re-synchronises before its next request.
    // Then::NextRequest: the listen behind a paced frame may be left to run beside the next request; a
    // byte in it fails the next receive (Garbled) instead of this one, or the next operation's preparation
    // finds it.
    Result Receive(std::uint8_t* frame, std::size_t count, std::chrono::milliseconds timeout,
                   Then then = Then::Settle);
    // The last frame was taken with its listen still running beside the next request.
    bool ListenOwed() const { return listenOwed_; }
    // The caller found the frame bad: drains the line until it falls quiet.
    void Reject();
    // A plain receive of exactly some count of bytes, outside this class: only its outcome is noted.
    void NotePlainReceive(bool complete);
    // Before an operation's first request: a line that is owed replies, or whose last bytes were part of a
    // frame, is first left to fall quiet, and the whole frames that come then count as replies; when the
    // line's bytes then end inside a frame, it must be re-synchronised (MustResynchronise).
    void PrepareForRequest();
    // Before any request: whether the line must be re-synchronised first (Resynchronise).
    bool MustResynchronise() const { return resynchronise_; }
    // Waits until every reply still owed has come or can no longer come (the line has been quiet for a
    // reply's think time, and the lateness bound has passed since the last request), then nothing is owed.
    void Resynchronise();

    // Replies are owed from before the next request: it will not be taken on trust.
    bool Suspect() const { return owed_ > 0 || resynchronise_; }
    std::size_t Owed() const { return owed_; }
    // The bytes the last Receive took from the line.
    std::size_t Received() const { return received_; }

    // Listen at least this long for a burst right behind a paced frame, and at least the line's tick.
    static constexpr std::chrono::microseconds kShortestTail{500};
    // A line that never falls quiet (a drive stuck sending, continuous noise) is given up on after this
    // many quiet times beyond the deadline, so that no receive runs on without bound.
    static constexpr int kNoisyLineQuiets = 8;
    // After this many receives in a row whose single frame came at a time the drive does not usually take,
    // that time is taken as the drive's own: its timing has changed (another drive, a slower adapter) and
    // the line must not stay unusable.
    static constexpr int kRelearnAfter = 3;

    // A line's timing as the receiver keeps it: its quiet time a tick longer on an adapter that hands bytes
    // on at a tick, and at least what its settings ask for.
    static LineTiming EffectiveTiming(LineTiming timing, const SyncBounds& bounds);
    // The longest a receive takes beyond its timeout, on a line of this timing.
    static Clock::duration Overrun(const LineTiming& timing) { return kNoisyLineQuiets * timing.quiet; }
    // The longest a re-synchronisation takes, on a line of this timing after a request with this timeout.
    static Clock::duration ResynchroniseBound(const LineTiming& timing, const SyncBounds& bounds,
                                              std::chrono::milliseconds timeout);

private:
    // How a trusted receive's first bytes came.
    struct FirstArrival {
        Clock::time_point at;  // when the first of them came
        Clock::time_point end; // when the last of those read had come
        // The line's frames come in pieces: the first byte was waited for, and the rest slept for and read
        // with it.
        bool restSlept = false;
    };
    // What the line's adapter has shown of an echo, on a line that judges it.
    enum class EchoSeen { Nothing, Echoes, NoEcho };
    // Whether the copy of the request must come first: the line is known to echo.
    bool ExpectsEcho() const {
        return echo_ != LineOptions::Echo::Off && requestLength_ > 0 &&
               (echo_ == LineOptions::Echo::On || echoSeen_ == EchoSeen::Echoes);
    }
    // On a line known to echo, the bytes that come first after the request, by the deadline: true when
    // they were the request's copy, dropped (what came behind it is left as this receive's first bytes);
    // false when the receive ends with result.
    bool TakeEcho(std::uint8_t* frame, std::size_t count, Clock::time_point deadline, Result& result);
    // The kept bytes begin with a copy of the request and go on (Auto): the line echoes; the copy is
    // dropped and what follows it is left as this receive's first bytes.
    bool RestartBehindCopy(std::size_t count);
    // A trusted receive's frame the same as the request, on a line that judges echo and has shown neither
    // an echo nor a reply without one; before: the reply time as it was before the frame was taken.
    Result JudgeLoneCopy(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                         Clock::time_point deadline, const ReplyTimeEstimate& before);
    // A receive with nothing owed from before.
    Result ReceiveTrusted(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                          Clock::time_point deadline);
    // Whether any whole frame among the kept bytes is a copy of the request just sent.
    bool HoldsRequestCopy(std::size_t count) const;
    // A receive while replies are owed from before this request, or the line's last bytes were part of a
    // frame.
    Result ReceiveOwedFrom(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                           Clock::time_point deadline);
    // Notes bytes taken from the line, for where its frames begin.
    void Took(long got) {
        if (got > 0) torn_ = (torn_ + static_cast<std::size_t>(got)) % frameSize_;
    }
    // The first bytes of this receive (got of them, at end) came while the last frame's listen ran: right
    // behind that frame, so it was garbled after all.
    Result BehindLastFrame(std::uint8_t* frame, std::size_t count, long got, Clock::time_point end);
    // A trusted receive whose first wait brought got bytes other than a whole frame at once.
    Result ReceiveRest(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                       Clock::time_point deadline, long got, const FirstArrival& first);
    // The trusted receive's first wait; bytes that came behind a dropped echo are taken as its first.
    long FirstBytes(std::size_t count, Clock::time_point start, Clock::time_point deadline,
                    FirstArrival& first);
    // Whether the first wait should leave the first byte unread and sleep for the rest of the frame: the
    // line's frames have come in pieces, and it is not time to look again whether they still do.
    bool SleepsForWholeFrame() const;
    // Whether a paced frame's listen of tail may run beside the next request: it ends before any byte of
    // the next reply can come. firstAfter: how long after the request the frame's first bytes came; gap:
    // the time from one of its bytes to the next.
    bool ListenMayRunBeside(Clock::duration tail, Clock::duration firstAfter, Clock::duration gap) const;
    // The listen left running behind the last frame is waited out; bytes in it make that frame garbled
    // after all: its reply stays owed, and the line is left to fall quiet. Returns whether any came.
    bool SettleListen();
    // A trusted receive's whole frame (ending at end) that came far from the drive's usual time.
    Result ConfirmUntimely(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                           Clock::time_point deadline, Clock::time_point end);
    // A receive while replies are owed from before this request.
    Result ReceiveOwed(std::uint8_t* frame, std::size_t count, Clock::time_point start,
                       Clock::time_point deadline);
    // Whether a run of frames, the last of which ended at lastEnd (the one before at previousEnd, when
    // frames > 1), can be this request's reply.
    bool Placeable(std::size_t frames, std::size_t count, Clock::time_point start,
                   Clock::time_point previousEnd, Clock::time_point lastEnd);
    // How far apart a paced frame's bytes come: the line's character time, or on a stream what it has shown.
    Clock::duration Pace() const {
        return timing_.character > Clock::duration::zero() ? Clock::duration(timing_.character) : streamPace_;
    }
    // The line's timing, with the quiet time its settings ask for.
    void TakeTiming();
    // Whether a frame that took this long from the request ended sooner than any reply to it can.
    bool TooSoon(Clock::duration taken, std::size_t count) const;
    // The drive's own reply to a request sent at start, had it heard it, has come by this time.
    Clock::time_point OwnReplyBy(Clock::time_point start, std::size_t count) const;
    // What follows a frame in the drive's queue comes within this of the frame's end.
    Clock::duration NextReplyWithin(std::size_t count) const;
    // Returns how many bytes it took from the line; whole valid frames among them count as replies.
    std::size_t DrainUntilQuiet(bool countFrames, std::size_t count);
    void KeepLast(std::size_t count);
    void Accepted();

    Line* line_ = nullptr;
    LineTiming timing_ = kSerialLineTiming;
    SyncBounds bounds_;
    std::chrono::milliseconds lastTimeout_{0};
    int untimelyFrames_ = 0;
    // Replies the drive may still send: one for each request sent since the last frame taken, less the
    // whole frames that came without being taken. Lowered only by frames that come or by a
    // re-synchronisation, never on a guess.
    std::size_t owed_ = 0;
    bool resynchronise_ = false;
    // Bytes the line has given since the last frame boundary it is known to have passed: part of a frame
    // whose rest may still come, held back by an adapter, in front of the next reply.
    std::size_t torn_ = 0;
    std::size_t frameSize_ = 4;
    std::size_t received_ = 0;
    Clock::time_point lastByte_{};
    Clock::time_point lastRequest_{};
    LineOptions::Echo echo_ = LineOptions::Echo::Auto;
    EchoSeen echoSeen_ = EchoSeen::Nothing;
    // Receives in a row on a line taken to echo whose first frame was no copy of its request: after
    // kRelearnAfter the line is judged afresh.
    int missedEchoes_ = 0;
    bool echoDropped_ = false;
    Then then_ = Then::Settle;
    bool listenBesideRequests_ = true;
    // The last frame's listen runs beside the request sent after it, until listenUntil_: a byte before
    // then came right behind that frame.
    bool listenOwed_ = false;
    // This receive's request went out while the last frame's listen ran.
    bool behindListen_ = false;
    Clock::time_point listenUntil_{};
    std::uint8_t request_[kMaxFrame] = {};
    std::size_t requestLength_ = 0;
    // Bytes of this receive already taken from the line (behind a dropped echo), at the time they came.
    std::size_t preRead_ = 0;
    Clock::time_point preReadAt_{};
    ReplyTimeEstimate replyTime_;
    // How far apart a paced frame's bytes come on a stream, which has no pace of its own: learnt from a
    // frame whose bytes were each read alone; zero until then.
    Clock::duration streamPace_{};
    // The last frames that could show it came in pieces; the first wait then sleeps for the whole frame,
    // but reads at once every kLookAgainAfter receives, to see whether they still do.
    bool framesInPieces_ = false;
    int sleptSinceLook_ = 0;
    static constexpr int kLookAgainAfter = 16;
    std::uint8_t scratch_[4 * kMaxFrame];
    std::size_t kept_ = 0; // bytes in scratch_
};

} // namespace portservice
