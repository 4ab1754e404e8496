#include "portservice/FrameReceiver.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace portservice {

namespace {

// Whether bytes are whole frames of count bytes, each of whose bytes XOR to zero.
std::size_t WholeFrames(const std::uint8_t* bytes, std::size_t length, std::size_t count) {
    if (count == 0 || length % count != 0) return 0;
    for (std::size_t at = 0; at < length; at += count) {
        std::uint8_t check = 0;
        for (std::size_t i = 0; i < count; ++i)
            check ^= bytes[at + i];
        if (check != 0) return 0;
    }
    return length / count;
}

} // namespace

std::chrono::milliseconds SyncBounds::Lateness(std::chrono::milliseconds timeout) const {
    const std::chrono::milliseconds wanted = lateness.count() > 0 ? lateness : kDefaultLateTimeouts * timeout;
    return std::min(wanted, kMostLateness);
}

Line::Clock::duration FrameReceiver::ResynchroniseBound(const LineTiming& timing, const SyncBounds& bounds,
                                                        std::chrono::milliseconds timeout) {
    // Waits until the lateness bound has passed since the last request and the line has then been quiet
    // for a think time; a line that never falls quiet is given up on after twice that.
    const auto frame = 4 * std::max(timing.character, kSerialLineTiming.character);
    return 2 * (bounds.Lateness(timeout) + bounds.Think() + frame + timing.quiet) + timing.quiet;
}

void FrameReceiver::Attach(Line* line) {
    Reattach(line);
    owed_ = 0;
    resynchronise_ = false;
    untimelyFrames_ = 0;
    lastByte_ = {};
    lastRequest_ = {};
    replyTime_.Forget();
    echoSeen_ = EchoSeen::Nothing;
    missedEchoes_ = 0;
    requestLength_ = 0;
    listenOwed_ = false;
}

void FrameReceiver::SetEcho(LineOptions::Echo echo) {
    echo_ = echo;
    echoSeen_ = EchoSeen::Nothing;
    missedEchoes_ = 0;
}

bool FrameReceiver::HoldsRequestCopy(std::size_t count) const {
    if (requestLength_ != count) return false;
    for (std::size_t at = 0; at + count <= kept_; at += count)
        if (std::memcmp(scratch_ + at, request_, count) == 0) return true;
    return false;
}

bool FrameReceiver::TakeEcho(std::uint8_t* frame, std::size_t count, Clock::time_point deadline,
                             Result& result) {
    // The copy crosses the line with the request, so it comes before anything the drive sends in answer.
    std::size_t have = 0;
    while (have < requestLength_) {
        const long got = line_->ReadSome(scratch_ + have, sizeof scratch_ - have, deadline);
        if (got < 0) {
            result = Result::LineFailed;
            return false;
        }
        if (got == 0) break;
        Took(got);
        have += static_cast<std::size_t>(got);
        lastByte_ = line_->Now();
    }
    kept_ = have;
    received_ = have;
    if (have < requestLength_) {
        // Not even the copy came whole: the reply, if any, is still owed.
        std::memcpy(frame, scratch_, std::min(have, count));
        result = Result::NoFrame;
        return false;
    }
    if (std::memcmp(scratch_, request_, requestLength_) != 0) {
        // Something else came first (a late reply, noise), or the copy was damaged on its way back: which
        // bytes answer the request cannot be told. A line taken to echo that keeps showing no copy is
        // judged afresh.
        if (echo_ == LineOptions::Echo::Auto && ++missedEchoes_ >= kRelearnAfter) {
            echoSeen_ = EchoSeen::Nothing;
            missedEchoes_ = 0;
        }
        DrainUntilQuiet(false, count);
        KeepLast(count);
        std::memcpy(frame, scratch_, count);
        result = Result::Garbled;
        return false;
    }
    missedEchoes_ = 0;
    echoDropped_ = true;
    std::memmove(scratch_, scratch_ + requestLength_, have - requestLength_);
    kept_ = 0;
    received_ = 0;
    preRead_ = have - requestLength_;
    preReadAt_ = lastByte_;
    return true;
}

bool FrameReceiver::RestartBehindCopy(std::size_t count) {
    // A frame the same as the request, with more right behind it: the adapter echoes, and what follows
    // the copy is this receive's first bytes.
    if (echo_ != LineOptions::Echo::Auto || echoDropped_ || requestLength_ != count || kept_ <= count ||
        std::memcmp(scratch_, request_, count) != 0)
        return false;
    echoSeen_ = EchoSeen::Echoes;
    echoDropped_ = true;
    std::memmove(scratch_, scratch_ + count, kept_ - count);
    preRead_ = kept_ - count;
    preReadAt_ = lastByte_;
    kept_ = 0;
    received_ = 0;
    return true;
}

FrameReceiver::Result FrameReceiver::JudgeLoneCopy(std::uint8_t* frame, std::size_t count,
                                                   Clock::time_point start, Clock::time_point deadline,
                                                   const ReplyTimeEstimate& before) {
    // A frame the same as the request: its copy from an adapter that echoes, or a reply that happens to
    // read the same (a read of register 0 holding 0). Behind a copy the drive's reply comes within its
    // think time and a frame; only a line that has shown it does not echo may take a lone one for the reply.
    const Clock::time_point until = lastByte_ + NextReplyWithin(count);
    const long more = line_->ReadSome(scratch_ + count, sizeof scratch_ - count, std::min(until, deadline));
    if (more < 0) return Result::LineFailed;
    // The frame was taken for the reply: what is owed is as it was before it.
    owed_ = std::max<std::size_t>(owed_, 1);
    if (more > 0) {
        Took(more);
        replyTime_ = before;
        std::memcpy(scratch_, request_, count);
        kept_ = count + static_cast<std::size_t>(more);
        lastByte_ = line_->Now();
        RestartBehindCopy(count);
        return ReceiveTrusted(frame, count, start, deadline);
    }
    // The frame is not taken. It was a copy, and the reply is still owed, or the reply, and nothing is:
    // at most the one reply stays owed, as after a receive that saw nothing, and the line need not be
    // re-synchronised.
    replyTime_ = before;
    return Result::Unsure;
}

void FrameReceiver::SetBounds(const SyncBounds& bounds) {
    bounds_ = bounds;
    TakeTiming();
}

LineTiming FrameReceiver::EffectiveTiming(LineTiming timing, const SyncBounds& bounds) {
    // An adapter that hands bytes on at its tick may hold the rest of a burst back for a whole tick.
    timing.quiet += timing.tick;
    const std::chrono::microseconds quiet = std::min(bounds.quiet, SyncBounds::kMostQuiet);
    if (quiet > timing.quiet) timing.quiet = quiet;
    return timing;
}

void FrameReceiver::TakeTiming() {
    timing_ = EffectiveTiming(line_ != nullptr ? line_->Timing() : kSerialLineTiming, bounds_);
}

void FrameReceiver::Reattach(Line* line) {
    line_ = line;
    // What was learnt of an echo holds for the adapter it was learnt from: a server that came back may
    // have another in front of its line.
    echoSeen_ = EchoSeen::Nothing;
    missedEchoes_ = 0;
    streamPace_ = {};
    framesInPieces_ = false;
    sleptSinceLook_ = 0;
    TakeTiming();
    received_ = 0;
    kept_ = 0;
}

void FrameReceiver::Detach() {
    Attach(nullptr);
}

Line::Clock::duration FrameReceiver::NextReplyWithin(std::size_t count) const {
    // A stream line has no pace of its own, but what it carries may come from a 9600-baud line.
    const auto character = std::max(timing_.character, kSerialLineTiming.character);
    return bounds_.Think() + static_cast<long>(count) * character + timing_.quiet + line_->WakeSlack();
}

bool FrameReceiver::TooSoon(Clock::duration taken, std::size_t count) const {
    // On a line with a pace of its own, the request and then the reply cross it one character after the
    // other: no reply to this request can end sooner. A character is left for the time between the
    // request's hand-over to the system and the start of the receive.
    return taken < static_cast<long>(2 * count - 1) * timing_.character;
}

Line::Clock::time_point FrameReceiver::OwnReplyBy(Clock::time_point start, std::size_t count) const {
    // The request crosses the line, the drive starts its reply within its think-time bound (which covers
    // its turnaround as well), and the reply crosses the line.
    const auto character = std::max(timing_.character, kSerialLineTiming.character);
    return start + static_cast<long>(count) * character + NextReplyWithin(count);
}

FrameReceiver::Result FrameReceiver::Receive(std::uint8_t* frame, std::size_t count,
                                             std::chrono::milliseconds timeout, Then then) {
    received_ = 0;
    kept_ = 0;
    preRead_ = 0;
    echoDropped_ = false;
    then_ = then;
    behindListen_ = std::exchange(listenOwed_, false);
    if (line_ == nullptr || count == 0 || count > kMaxFrame) return Result::LineFailed;
    const Clock::time_point start = line_->Now();
    const Clock::time_point deadline = start + timeout;
    lastTimeout_ = timeout;
    lastRequest_ = start;
    if (count != frameSize_) {
        frameSize_ = count;
        torn_ = 0;
    }
    // The request just sent is owed a reply, besides whatever was owed before it. Bytes that ended inside
    // a frame leave a reply owed as well, so the trusted path always begins on a frame boundary.
    const bool owedBefore = ++owed_ > 1 || torn_ != 0;
    // A listen runs beside this request only behind a frame taken cleanly on a line without an echo, so the
    // trusted receive below looks at it in its first wait; any other receive waits it out first.
    if (behindListen_ && (owedBefore || ExpectsEcho())) {
        behindListen_ = false;
        listenOwed_ = true;
        if (SettleListen()) {
            std::memcpy(frame, scratch_, std::min(kept_, count));
            return Result::Garbled;
        }
    }
    if (ExpectsEcho()) {
        Result result = Result::NoFrame;
        if (!TakeEcho(frame, count, deadline, result)) return result;
    }
    if (owedBefore) return ReceiveOwedFrom(frame, count, start, deadline);
    const ReplyTimeEstimate before = replyTime_;
    const Result result = ReceiveTrusted(frame, count, start, deadline);
    if (result != Result::Frame || echo_ != LineOptions::Echo::Auto || echoDropped_) return result;
    if (requestLength_ != count) return result;
    // On a line that has shown a reply with no copy in front, a frame the same as the request is a reply
    // like any other (a read of register 0 holding 0): the adapter does not echo.
    if (echoSeen_ != EchoSeen::NoEcho && std::memcmp(frame, request_, count) == 0)
        return JudgeLoneCopy(frame, count, start, deadline, before);
    // A reply with no copy in front of it: the adapter does not echo.
    if (echoSeen_ == EchoSeen::Nothing) echoSeen_ = EchoSeen::NoEcho;
    return result;
}

bool FrameReceiver::SleepsForWholeFrame() const {
    // Only on a stream, whose pieces are the characters of the line it carries. A device's pieces may be an
    // adapter's ticks (a USB latency timer, whether the line knows of it or not): a frame it hands on whole
    // at one tick must be seen as such, and its time kept.
    return framesInPieces_ && sleptSinceLook_ < kLookAgainAfter &&
           timing_.character == Clock::duration::zero() && streamPace_ > Clock::duration::zero();
}

long FrameReceiver::FirstBytes(std::size_t count, Clock::time_point start, Clock::time_point deadline,
                               FirstArrival& first) {
    if (preRead_ > 0) {
        // They came with the end of the copy of the request.
        first.at = first.end = preReadAt_;
        return static_cast<long>(std::exchange(preRead_, 0));
    }
    long got = 0;
    if (echoDropped_) {
        got = line_->ReadSome(scratch_, sizeof scratch_, deadline);
        first.at = first.end = line_->Now();
    } else if (SleepsForWholeFrame() &&
               (got = line_->AwaitInput(start, deadline, first.at)) != Line::kCannotAwait) {
        // The first byte has come; the rest crosses the line a character at a time behind it, and is read
        // with it once it can all be there (less the system's slack, so that nothing that came waits).
        first.end = first.at;
        if (got <= 0) return got;
        ++sleptSinceLook_;
        line_->SleepUntil(first.at + static_cast<long>(count - 1) * Pace() - line_->WakeSlack());
        got = line_->ReadSome(scratch_, sizeof scratch_, deadline);
        first.end = line_->Now();
        first.restSlept = true;
    } else {
        // The first wait needs no reading of the clock: the line tells when the bytes came.
        got = line_->AwaitReply(scratch_, sizeof scratch_, start, deadline, first.at);
        first.end = first.at;
        sleptSinceLook_ = 0;
    }
    Took(got);
    return got;
}

FrameReceiver::Result FrameReceiver::BehindLastFrame(std::uint8_t* frame, std::size_t count, long got,
                                                     Clock::time_point end) {
    // The drive cannot have begun this request's reply yet: these bytes were the rest of the last one
    // (noise in front of it pushed its last bytes back), or noise. Either way the last frame was no
    // trustworthy reply, which may still be on its way, and nothing now on the line can be placed.
    ++owed_;
    kept_ = static_cast<std::size_t>(got);
    received_ = kept_;
    lastByte_ = end;
    DrainUntilQuiet(false, count);
    KeepLast(count);
    std::memcpy(frame, scratch_, count);
    return Result::Garbled;
}

bool FrameReceiver::SettleListen() {
    if (!std::exchange(listenOwed_, false) || line_ == nullptr) return false;
    const long got = line_->ReadSome(scratch_, sizeof scratch_, listenUntil_);
    if (got <= 0) return false;
    Took(got);
    ++owed_;
    kept_ = static_cast<std::size_t>(got);
    lastByte_ = line_->Now();
    DrainUntilQuiet(false, 4);
    return true;
}

bool FrameReceiver::ListenMayRunBeside(Clock::duration tail, Clock::duration firstAfter,
                                       Clock::duration gap) const {
    if (!listenBesideRequests_ || echo_ == LineOptions::Echo::On) return false;
    if (echo_ == LineOptions::Echo::Auto && echoSeen_ != EchoSeen::NoEcho) return false;
    // The drive begins its next reply only once the next request has crossed the line whole, four
    // characters, and the reply's first byte takes one more: no byte of it comes within five characters
    // of the request, which went out no sooner than this frame's end. A listen shorter than four (one
    // left for handing the request over) is over by then. A stream has no pace of its own: what it
    // carries shows it, in the gaps between the reply's bytes, and only where the reply's first bytes came
    // no sooner than the request can have crossed at that pace.
    Clock::duration character = timing_.character;
    if (character == Clock::duration::zero()) {
        if (firstAfter < 4 * gap) return false;
        character = gap;
    }
    return tail < 4 * character;
}

FrameReceiver::Result FrameReceiver::ReceiveTrusted(std::uint8_t* frame, std::size_t count,
                                                    Clock::time_point start, Clock::time_point deadline) {
    // Everything that has arrived is taken, not just count bytes: more than a frame's worth at once means
    // that the line is out of step.
    FirstArrival first;
    const long got = FirstBytes(count, start, deadline, first);
    if (std::exchange(behindListen_, false) && got > 0 && first.at < listenUntil_)
        return BehindLastFrame(frame, count, got, first.at);
    const Clock::time_point end = first.end;
    if (got == static_cast<long>(count) && !first.restSlept && replyTime_.Fits(end - start, timing_.quiet) &&
        !TooSoon(end - start, count)) {
        // The usual case: the whole frame at once, in the drive's time, and nothing with it.
        framesInPieces_ = false;
        kept_ = count;
        received_ = count;
        lastByte_ = end;
        std::memcpy(frame, scratch_, count);
        replyTime_.Add(end - start);
        Accepted();
        return Result::Frame;
    }
    return ReceiveRest(frame, count, start, deadline, got, first);
}

FrameReceiver::Result FrameReceiver::ReceiveOwedFrom(std::uint8_t* frame, std::size_t count,
                                                     Clock::time_point start, Clock::time_point deadline) {
    if (torn_ == 0) return ReceiveOwed(frame, count, start, deadline);
    // The line's last bytes were part of a frame, and this request went out before the line could tell
    // whether its rest was still to come: where a frame begins among the bytes now coming is not known.
    const std::size_t owedBefore = owed_;
    const Result result = ReceiveOwed(frame, count, start, deadline);
    if (result != Result::Frame) return result;
    owed_ = owedBefore;
    resynchronise_ = true;
    return Result::Unsure;
}

FrameReceiver::Result FrameReceiver::ConfirmUntimely(std::uint8_t* frame, std::size_t count,
                                                     Clock::time_point start, Clock::time_point deadline,
                                                     Clock::time_point end) {
    // A frame well before the drive's usual time may be noise shaped like a frame, with the reply still to
    // come; one well after it, the reply to an earlier request the line had no reason to expect, with ours
    // behind it. Either way, what follows within the drive's own time and the next reply of its queue
    // tells: anything at all, and the frame is not taken.
    const Clock::time_point until =
        std::min(std::max(OwnReplyBy(start, count), end + NextReplyWithin(count)), deadline);
    const long more = line_->ReadSome(scratch_ + kept_, sizeof scratch_ - kept_, until);
    if (more < 0) return Result::LineFailed;
    Took(more);
    if (more > 0) {
        kept_ += static_cast<std::size_t>(more);
        received_ = kept_;
        lastByte_ = line_->Now();
        if (RestartBehindCopy(count)) return ReceiveTrusted(frame, count, start, deadline);
        DrainUntilQuiet(false, count);
        KeepLast(count);
        std::memcpy(frame, scratch_, count);
        return Result::Garbled;
    }
    if (TooSoon(end - start, count)) {
        // Sooner than a reply to this request can be: a reply to an earlier one that nobody knew was owed,
        // and this request's reply not in sight. The line cannot place anything.
        std::memcpy(frame, scratch_, count);
        resynchronise_ = true;
        return Result::Unsure;
    }
    std::memcpy(frame, scratch_, count);
    replyTime_.Add(end - start);
    Accepted();
    return Result::Frame;
}

FrameReceiver::Result FrameReceiver::ReceiveRest(std::uint8_t* frame, std::size_t count,
                                                 Clock::time_point start, Clock::time_point deadline,
                                                 long got, const FirstArrival& first) {
    Clock::time_point end = first.end;
    // Bytes that were slept for came in pieces behind the first, which was waited for alone.
    int reads = first.restSlept ? 2 : 1;
    std::size_t firstRead = first.restSlept ? 1 : 0;
    Clock::time_point firstAt = first.at;
    for (;;) {
        if (got < 0) return Result::LineFailed;
        if (got == 0) {
            // Nothing or part of a frame: the reply may still come, late. The count of what is owed stays.
            received_ = kept_;
            if (kept_ > 0) lastByte_ = line_->Now();
            std::memcpy(frame, scratch_, kept_);
            return Result::NoFrame;
        }
        kept_ += static_cast<std::size_t>(got);
        if (kept_ >= count) break;
        bool slept = false;
        if (reads == 1) {
            firstRead = kept_;
            firstAt = end;
            // The rest crosses the line a character at a time: it is read once it can all be there, rather
            // than at a wake-up for each byte. The sleep ends earlier by the system's slack, so that it never
            // holds back what has come; what is still to come then is waited for.
            const Clock::duration pace = Pace();
            if (pace > Clock::duration::zero()) {
                line_->SleepUntil(firstAt + static_cast<long>(count - kept_) * pace - line_->WakeSlack());
                slept = true;
            }
        }
        // Whatever had come was read: the next wait looks at the line before reading it, except after a
        // sleep, when the bytes should be there.
        if (slept) {
            got = line_->ReadSome(scratch_ + kept_, sizeof scratch_ - kept_, deadline);
            end = line_->Now();
        } else {
            Clock::time_point came{};
            got = line_->AwaitReply(scratch_ + kept_, sizeof scratch_ - kept_, end, deadline, came);
            end = came;
        }
        Took(got);
        ++reads;
    }
    if (kept_ == count && reads > 1) {
        // The bytes came one at a time, so a burst right behind the frame (the rest of a reply that noise
        // pushed back) has not shown yet: its next byte would come one character time after the last, and a
        // quarter of one more leaves room for the peer's and the scheduler's delays.
        const auto gap = (end - firstAt) / static_cast<long>(count - firstRead);
        // A stream learns its pace from a frame whose bytes were each read as they came.
        if (timing_.character == Clock::duration::zero() &&
            reads == static_cast<int>(count - firstRead) + 1 && !first.restSlept)
            streamPace_ = gap;
        framesInPieces_ = true;
        auto tail = std::clamp<Clock::duration>(
            gap * 5 / 4, std::max<Clock::duration>(kShortestTail, timing_.character * 5 / 4),
            std::max<Clock::duration>(kShortestTail, timing_.quiet));
        // A byte right behind the frame is handed on one tick later by an adapter that holds bytes back.
        tail = std::max<Clock::duration>(tail, timing_.tick);
        // The system may end the wait later than asked, by its wake-up slack: the listen asks for that much
        // earlier, never more than an eighth of it, so that it still lasts beyond one character time.
        const auto early = std::min<Clock::duration>(line_->WakeSlack(), tail / 8);
        if (then_ == Then::NextRequest && replyTime_.Fits(end - start, timing_.quiet) &&
            !TooSoon(end - start, count) && ListenMayRunBeside(tail, firstAt - start, gap)) {
            // The next request goes out at once; the listen runs beside it, and the next receive (or the
            // next operation's preparation) sees what comes in it.
            listenOwed_ = true;
            listenUntil_ = end + tail - early;
            lastByte_ = end;
            received_ = kept_;
            std::memcpy(frame, scratch_, count);
            replyTime_.Add(end - start);
            Accepted();
            return Result::Frame;
        }
        // Everything that had come was just read: the wait comes first.
        Clock::time_point came{};
        const long behind =
            line_->AwaitReply(scratch_ + kept_, sizeof scratch_ - kept_, end, end + tail - early, came);
        if (behind < 0) return Result::LineFailed;
        Took(behind);
        if (behind > 0) {
            kept_ += static_cast<std::size_t>(behind);
            end = came;
        }
    }
    lastByte_ = end;
    received_ = kept_;
    if (kept_ > count) {
        // Which of these bytes answer the request cannot be told: the reply may be among them or still to
        // come. The count of what is owed stays.
        if (RestartBehindCopy(count)) return ReceiveTrusted(frame, count, start, deadline);
        DrainUntilQuiet(false, count);
        KeepLast(count);
        std::memcpy(frame, scratch_, count);
        return Result::Garbled;
    }
    if (!replyTime_.Fits(end - start, timing_.quiet) || TooSoon(end - start, count))
        return ConfirmUntimely(frame, count, start, deadline, end);
    std::memcpy(frame, scratch_, count);
    replyTime_.Add(end - start);
    Accepted();
    return Result::Frame;
}

void FrameReceiver::Accepted() {
    // The drive answers in order: once its reply to this request has come, no earlier reply can follow.
    untimelyFrames_ = 0;
    owed_ = 0;
    torn_ = 0;
}

FrameReceiver::Result FrameReceiver::ReceiveOwed(std::uint8_t* frame, std::size_t count,
                                                 Clock::time_point start, Clock::time_point deadline) {
    const Clock::time_point giveUp = deadline + Overrun(timing_);
    const Clock::duration nextWithin = NextReplyWithin(count);
    const Clock::time_point ownBy = OwnReplyBy(start, count);
    Clock::time_point lastAt{}, lastEnd{}, previousEnd{};
    std::size_t frames = 0;
    for (;;) {
        // Until a first byte comes the deadline counts. Part of a frame: its rest comes within the quiet
        // time. Every frame owed has come: the silence behind it tells that it was not noise. Fewer: a
        // late reply, with ours queued behind it, within the drive's think time after it; or ours, when the
        // drive never heard the requests before it. Nothing in that time, or in the drive's own reply time
        // (whichever ends later), places it as ours; the wait never passes the deadline for that.
        Clock::time_point until = deadline;
        if (received_ % count != 0 || frames >= owed_)
            until = std::min(lastAt + timing_.quiet, giveUp);
        else if (frames > 0)
            until = std::min(std::max(ownBy, lastEnd + nextWithin), deadline);
        if (kept_ + kMaxFrame > sizeof scratch_) KeepLast(count);
        // Bytes that came behind the copy of the request are the first of this receive.
        const bool preRead = preRead_ > 0;
        const long got = preRead ? static_cast<long>(std::exchange(preRead_, 0))
                                 : line_->ReadSome(scratch_ + kept_, sizeof scratch_ - kept_, until);
        if (got < 0) return Result::LineFailed;
        if (!preRead) Took(got);
        if (got > 0) {
            lastAt = preRead ? preReadAt_ : line_->Now();
            lastByte_ = lastAt;
            kept_ += static_cast<std::size_t>(got);
            received_ += static_cast<std::size_t>(got);
            if (received_ % count == 0 && received_ / count != frames) {
                previousEnd = frames > 0 ? lastEnd : previousEnd;
                frames = received_ / count;
                lastEnd = lastAt;
            }
            if (lastAt < giveUp) continue;
            // The line did not fall quiet even well after the deadline.
            KeepLast(count);
            std::memcpy(frame, scratch_, std::min(kept_, count));
            return received_ < count ? Result::NoFrame : Result::Garbled;
        }
        if (line_->Now() >= until) break;
    }
    if (received_ < count) {
        // Nothing, or part of a frame: what is owed stays owed.
        std::memcpy(frame, scratch_, kept_);
        return Result::NoFrame;
    }
    // Every frame before ours must be a reply as well, not noise that happens to be a frame long (bytes
    // of one burst a USB adapter hands on in two ticks, say); what was cut off to make room cannot be
    // judged.
    const bool wholeReplies = kept_ == received_ && WholeFrames(scratch_, kept_, count) * count == kept_;
    // A frame the same as the request may be its copy from an adapter that echoes, where a reply was
    // counted: a run that holds one cannot be placed.
    const bool copyAmong = echo_ != LineOptions::Echo::Off && (kept_ != received_ || HoldsRequestCopy(count));
    KeepLast(count);
    std::memcpy(frame, scratch_, count);
    // Bytes beyond whole frames, a frame that is no reply, or more frames than requests: noise, and no way
    // of telling which bytes answer this request. The count stays: the reply may be among them or still
    // to come.
    if (received_ % count != 0 || frames > owed_ || (frames > 1 && !wholeReplies)) return Result::Garbled;
    if (copyAmong) {
        owed_ -= std::min(owed_, frames);
        owed_ = std::max<std::size_t>(owed_, 1);
        resynchronise_ = true;
        return Result::Unsure;
    }
    // The request's copy would have come before its reply, among these frames: there was none.
    const bool showsNoEcho =
        echo_ == LineOptions::Echo::Auto && !echoDropped_ && echoSeen_ == EchoSeen::Nothing;
    if (frames == owed_ && !TooSoon(lastEnd - start, count)) {
        // One frame for each request owed, in order: ours is the last.
        if (frames == 1) replyTime_.Add(lastEnd - start);
        Accepted();
        if (showsNoEcho) echoSeen_ = EchoSeen::NoEcho;
        return Result::Frame;
    }
    if (Placeable(frames, count, start, previousEnd, lastEnd)) {
        Accepted();
        if (showsNoEcho) echoSeen_ = EchoSeen::NoEcho;
        return Result::Frame;
    }
    // The frames came, but the line cannot tell whether ours is among them: they answered requests, so
    // they are off the count, and the line is re-synchronised before the next request.
    owed_ -= frames;
    resynchronise_ = true;
    return Result::Unsure;
}

bool FrameReceiver::Placeable(std::size_t frames, std::size_t count, Clock::time_point start,
                              Clock::time_point previousEnd, Clock::time_point lastEnd) {
    const Clock::duration nextWithin = NextReplyWithin(count);
    const Clock::time_point ownBy = OwnReplyBy(start, count);
    // Had the last frame been a late reply with ours queued behind it, ours would have come within the
    // drive's think time after it: the silence must have lasted that long, before the deadline.
    if (std::max(ownBy, lastEnd + nextWithin) > start + lastTimeout_) return false;
    const Clock::duration taken = lastEnd - start;
    if (TooSoon(taken, count)) return false;
    if (frames > 1) {
        // Ours behind a late reply of the drive's queue, or in the drive's own time.
        return lastEnd - previousEnd <= nextWithin || replyTime_.Fits(taken, timing_.quiet);
    }
    // A lone frame is ours only within the time the drive takes over a request.
    if (replyTime_.NoLaterThanUsual(taken, timing_.quiet)) {
        replyTime_.Add(taken);
        return true;
    }
    if (++untimelyFrames_ >= kRelearnAfter) {
        // The drive's timing has changed: its new time is learnt from the line trusted again.
        replyTime_.Forget();
        untimelyFrames_ = 0;
    }
    return false;
}

void FrameReceiver::Reject() {
    // The drain below outlasts any listen left running.
    listenOwed_ = false;
    if (line_ == nullptr) return;
    // The frame may have been noise in place of the reply, which may still come.
    owed_ = std::max<std::size_t>(owed_, 1);
    DrainUntilQuiet(false, 0);
}

void FrameReceiver::NotePlainReceive(bool complete) {
    // A plain receive takes bytes as the reply without looking at them; all that is known is whether they
    // came.
    SettleListen();
    ++owed_;
    if (complete) {
        owed_ = 0;
    } else if (line_ != nullptr) {
        lastByte_ = line_->Now();
    }
}

void FrameReceiver::PrepareForRequest() {
    // A run of reads that ended early (its last frame a refusal) left its listen running.
    SettleListen();
    if (line_ == nullptr || resynchronise_) return;
    if (torn_ == 0 && owed_ == 0) return;
    // A line owed replies, or whose last bytes were part of a frame, is left to fall quiet; whole frames
    // that come then count as replies only where the line's frames are known to begin. Part of a frame
    // left at the end (the rest held back longer than the line's quiet time may start the next reply)
    // means the line must be re-synchronised.
    DrainUntilQuiet(torn_ == 0, 4);
    resynchronise_ = torn_ != 0;
}

void FrameReceiver::Resynchronise() {
    resynchronise_ = false;
    listenOwed_ = false;
    if (line_ == nullptr) return;
    const Clock::duration quietFor = NextReplyWithin(4);
    const Clock::time_point lateBy = lastRequest_ + bounds_.Lateness(lastTimeout_);
    const Clock::time_point giveUp = line_->Now() + ResynchroniseBound(timing_, bounds_, lastTimeout_);
    for (;;) {
        // A late reply comes within the lateness bound of its request; the replies queued behind it follow
        // it each within the drive's think time.
        const Clock::time_point until = std::min(std::max(lateBy, lastByte_ + quietFor), giveUp);
        if (line_->Now() >= until) break;
        const long got = line_->ReadSome(scratch_, sizeof scratch_, until);
        if (got < 0) break;
        if (got > 0) lastByte_ = line_->Now();
    }
    line_->DiscardPending();
    owed_ = 0;
    torn_ = 0;
}

std::size_t FrameReceiver::DrainUntilQuiet(bool countFrames, std::size_t count) {
    const Clock::time_point giveUp = line_->Now() + Overrun(timing_);
    std::size_t drained = 0;
    for (;;) {
        // What is already there is always taken; then the wait lasts until the line has been silent for its
        // quiet time since the last byte. The bytes are gathered at the front of the scratch area, as far
        // as it goes, to be judged as a whole: a paced line hands them on one at a time.
        const Clock::time_point now = line_->Now();
        const Clock::time_point until = std::min(std::max(lastByte_ + timing_.quiet, now), giveUp);
        const std::size_t at = std::min(drained, sizeof scratch_ - kMaxFrame);
        const long got = line_->ReadSome(scratch_ + at, kMaxFrame, until);
        if (got <= 0) break;
        Took(got);
        drained += static_cast<std::size_t>(got);
        lastByte_ = line_->Now();
        if (lastByte_ >= giveUp) break;
    }
    // Whole frames that came count as replies; anything else (noise, part of a frame, more than could be
    // judged) cannot be counted.
    if (countFrames && drained <= sizeof scratch_ - kMaxFrame)
        owed_ -= std::min(owed_, WholeFrames(scratch_, drained, count));
    return drained;
}

void FrameReceiver::KeepLast(std::size_t count) {
    if (kept_ <= count) return;
    std::memmove(scratch_, scratch_ + kept_ - count, count);
    kept_ = count;
}

} // namespace portservice
