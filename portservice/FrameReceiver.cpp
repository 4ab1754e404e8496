#include "portservice/FrameReceiver.h"

#include <algorithm>
#include <cstring>

namespace portservice {

namespace {

// The protocol's frames are four bytes: a copy of that size is a single move, not a call.
void CopyFrame(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    if (count == 4)
        std::memcpy(to, from, 4);
    else
        std::memcpy(to, from, count);
}

} // namespace

void FrameReceiver::Attach(Line* line) {
    line_ = line;
    timing_ = line != nullptr ? line->Timing() : kSerialLineTiming;
    suspect_ = false;
    untimelyFrames_ = 0;
    unanswered_ = 0;
    received_ = 0;
    kept_ = 0;
    lastByte_ = {};
    replyTime_.Forget();
}

void FrameReceiver::Detach() {
    Attach(nullptr);
}

FrameReceiver::Result FrameReceiver::Receive(std::uint8_t* frame, std::size_t count,
                                             std::chrono::milliseconds timeout) {
    received_ = 0;
    kept_ = 0;
    if (line_ == nullptr || count == 0 || count > kMaxFrame) return Result::LineFailed;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + timeout;
    if (suspect_) return ReceiveAlone(frame, count, start, deadline);

    // Everything that has arrived is taken, not just count bytes: more than a frame's worth at once means
    // that the line is out of step. The first wait needs no reading of the clock: the line tells when the
    // bytes came.
    Clock::time_point end{};
    const long got = line_->AwaitReply(scratch_, sizeof scratch_, start, deadline, end);
    if (got == static_cast<long>(count)) {
        // The usual case: the whole frame at once, and nothing with it.
        kept_ = count;
        received_ = count;
        lastByte_ = end;
        CopyFrame(frame, scratch_, count);
        replyTime_.Add(end - start);
        Accepted();
        return Result::Frame;
    }
    return ReceiveRest(frame, count, start, deadline, got, end);
}

FrameReceiver::Result FrameReceiver::ReceiveRest(std::uint8_t* frame, std::size_t count,
                                                 Clock::time_point start, Clock::time_point deadline,
                                                 long got, Clock::time_point end) {
    int reads = 1;
    std::size_t firstRead = 0;
    Clock::time_point firstAt{};
    for (;; got = line_->ReadSome(scratch_ + kept_, sizeof scratch_ - kept_, deadline), ++reads) {
        if (got < 0) {
            suspect_ = true;
            return Result::LineFailed;
        }
        if (got == 0) {
            received_ = kept_;
            if (kept_ > 0) lastByte_ = Clock::now();
            // A partial reply is some reply, but nobody can tell whose: the count starts again.
            unanswered_ = kept_ == 0 ? unanswered_ + 1 : 0;
            std::memcpy(frame, scratch_, kept_);
            suspect_ = true;
            return Result::NoFrame;
        }
        kept_ += static_cast<std::size_t>(got);
        if (reads > 1) end = Clock::now();
        if (kept_ >= count) break;
        if (reads == 1) {
            firstRead = kept_;
            firstAt = end;
        }
    }
    if (kept_ == count && reads > 1) {
        // The bytes came one at a time, so a burst right behind the frame (the rest of a reply that noise
        // pushed back) has not shown yet: its next byte would come one character time after the last, and a
        // quarter of one more leaves room for the peer's and the scheduler's delays.
        const auto gap = (end - firstAt) / static_cast<long>(count - firstRead);
        const auto tail = std::clamp<Clock::duration>(
            gap * 5 / 4, std::max<Clock::duration>(kShortestTail, timing_.character * 5 / 4),
            std::max<Clock::duration>(kShortestTail, timing_.quiet));
        // The system may end the wait later than asked, by its wake-up slack: the listen asks for that much
        // earlier, never more than an eighth of it, so that it still lasts beyond one character time.
        const auto early = std::min<Clock::duration>(line_->WakeSlack(), tail / 8);
        const long behind = line_->ReadSome(scratch_ + kept_, sizeof scratch_ - kept_, end + tail - early);
        if (behind < 0) {
            suspect_ = true;
            return Result::LineFailed;
        }
        if (behind > 0) {
            kept_ += static_cast<std::size_t>(behind);
            end = Clock::now();
        }
    }
    lastByte_ = end;
    received_ = kept_;
    if (kept_ > count) {
        DrainUntilQuiet();
        suspect_ = true;
        unanswered_ = 0;
        KeepLast(count);
        std::memcpy(frame, scratch_, count);
        return Result::Garbled;
    }
    CopyFrame(frame, scratch_, count);
    replyTime_.Add(end - start);
    Accepted();
    return Result::Frame;
}

void FrameReceiver::Accepted() {
    suspect_ = false;
    untimelyFrames_ = 0;
    unanswered_ = 0;
}

FrameReceiver::Result FrameReceiver::ReceiveAlone(std::uint8_t* frame, std::size_t count,
                                                  Clock::time_point start, Clock::time_point deadline) {
    const Clock::time_point giveUp = deadline + kNoisyLineQuiets * timing_.quiet;
    Clock::time_point lastAt{};
    for (;;) {
        // Until a first byte comes the deadline counts; after that, the silence that ends what is arriving
        // (late replies with ours behind them may still be coming in at the deadline). While a request is
        // unanswered, fewer frames than are owed may be its late reply with ours still to come behind it,
        // however long the drive takes over ours: the drive answers in order. What comes is awaited until
        // the deadline, so that a late reply arriving at our usual time is never taken for ours when ours
        // follows it within our timeout.
        const bool owed = unanswered_ > 0 && received_ < count * (unanswered_ + 1);
        const Clock::time_point quietAt = std::min(lastAt + timing_.quiet, giveUp);
        const Clock::time_point until =
            received_ == 0 ? deadline : (received_ < count || owed ? std::max(deadline, quietAt) : quietAt);
        if (kept_ + kMaxFrame > sizeof scratch_) KeepLast(count);
        const long got = line_->ReadSome(scratch_ + kept_, sizeof scratch_ - kept_, until);
        if (got < 0) return Result::LineFailed;
        if (got > 0) {
            lastAt = Clock::now();
            lastByte_ = lastAt;
            kept_ += static_cast<std::size_t>(got);
            received_ += static_cast<std::size_t>(got);
            if (lastAt < giveUp) continue;
            // The line did not fall quiet even well after the deadline.
            KeepLast(count);
            std::memcpy(frame, scratch_, std::min(kept_, count));
            return received_ < count ? Result::NoFrame : Result::Garbled;
        }
        const Clock::time_point now = Clock::now();
        if (received_ > 0 && received_ < count && now < quietAt) continue;
        if (owed && now < deadline) continue;
        if (received_ < count) {
            unanswered_ = received_ == 0 ? unanswered_ + 1 : 0;
            std::memcpy(frame, scratch_, kept_);
            return Result::NoFrame;
        }
        if (now < lastAt + timing_.quiet) {
            KeepLast(count);
            std::memcpy(frame, scratch_, count);
            return Result::Garbled;
        }
        break;
    }
    KeepLast(count);
    std::memcpy(frame, scratch_, count);
    // Anything with the frame (a late reply before it, noise before, inside or after it) leaves no way of
    // telling which bytes answer this request: the last count bytes may be the tail of a reply with noise
    // inside it.
    if (received_ > count) {
        if (unanswered_ > 0 && received_ == count * (unanswered_ + 1)) {
            // The late replies to the requests that went unanswered, then ours.
            Accepted();
            return Result::Frame;
        }
        unanswered_ = 0;
        return Result::Garbled;
    }
    if (unanswered_ > 0) {
        // One frame by the deadline while a request went unanswered: the drive answers in order, so it is
        // ours only if the drive never heard that request, and just as likely that request's late reply,
        // coming at our usual time while ours comes after our timeout or never. Never taken; it answered
        // one of them, so the count goes down by one and a drive that lost requests is trusted again after
        // as many receives.
        --unanswered_;
        return Result::Unsure;
    }
    const auto taken = lastAt - start;
    if (!replyTime_.Fits(taken, timing_.quiet)) {
        // A lone frame at a time this drive does not answer in: most likely the late reply to an earlier
        // request whose own request the drive never heard.
        if (++untimelyFrames_ >= kRelearnAfter) {
            replyTime_.Forget();
            replyTime_.Add(taken);
            untimelyFrames_ = 0;
        }
        unanswered_ = 0;
        return Result::NoFrame;
    }
    replyTime_.Add(taken);
    Accepted();
    return Result::Frame;
}

void FrameReceiver::Reject() {
    if (line_ == nullptr) return;
    DrainUntilQuiet();
    suspect_ = true;
    unanswered_ = 0;
}

void FrameReceiver::NotePlainReceive(bool complete) {
    suspect_ = !complete;
    if (!complete) lastByte_ = Clock::now();
}

void FrameReceiver::PrepareForRequest() {
    // Replies thrown away here can no longer be counted.
    if (line_ != nullptr && suspect_ && DrainUntilQuiet() > 0) unanswered_ = 0;
}

std::size_t FrameReceiver::DrainUntilQuiet() {
    const Clock::time_point giveUp = Clock::now() + kNoisyLineQuiets * timing_.quiet;
    std::size_t drained = 0;
    for (;;) {
        // What is already there is always taken; then the wait lasts until the line has been silent for its
        // quiet time since the last byte.
        const Clock::time_point now = Clock::now();
        const Clock::time_point until = std::min(std::max(lastByte_ + timing_.quiet, now), giveUp);
        const long got = line_->ReadSome(scratch_, sizeof scratch_, until);
        if (got <= 0) return drained;
        drained += static_cast<std::size_t>(got);
        lastByte_ = Clock::now();
        if (lastByte_ >= giveUp) return drained;
    }
}

void FrameReceiver::KeepLast(std::size_t count) {
    if (kept_ <= count) return;
    std::memmove(scratch_, scratch_ + kept_ - count, count);
    kept_ = count;
}

} // namespace portservice
