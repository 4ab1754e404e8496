// The rules that tell the reply to the request just sent from everything else on the line, on a line whose
// bytes arrive at times the test sets, in virtual time: a learnt reply time of 10 ms.
#include "portservice/FrameReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using portservice::FrameReceiver;
using portservice::Line;
using portservice::LineOptions;
using portservice::LineTiming;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using Result = FrameReceiver::Result;

struct Arrival {
    milliseconds at; // after the receive starts
    Bytes bytes;
};

// Bytes arrive at set times after Start; a read takes whatever has arrived by then. The line's clock is
// its own: a wait moves it on to the next arrival or to the wait's end, and no time passes otherwise.
class TimedLine final : public Line {
public:
    explicit TimedLine(LineTiming timing) : timing_(timing) {}

    void Start(std::vector<Arrival> arrivals) {
        origin_ = now_;
        arrivals_ = std::move(arrivals);
    }
    void Pass(Clock::duration time) { now_ += time; }
    std::size_t Unread() const {
        std::size_t count = 0;
        for (const Arrival& arrival : arrivals_)
            count += arrival.bytes.size();
        return count;
    }

    LineTiming Timing() const override { return timing_; }
    Clock::time_point Now() const override { return now_; }
    Clock::duration WakeSlack() const override { return wakeSlack_; }
    void SetWakeSlack(Clock::duration slack) { wakeSlack_ = slack; }
    bool WriteAll(const std::uint8_t*, std::size_t) override { return true; }
    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override {
        ++reads_;
        for (;;) {
            const Clock::time_point now = now_;
            std::size_t taken = 0;
            while (!arrivals_.empty() && origin_ + arrivals_.front().at <= now && taken < capacity) {
                Bytes& bytes = arrivals_.front().bytes;
                const std::size_t part = std::min(capacity - taken, bytes.size());
                std::memcpy(buffer + taken, bytes.data(), part);
                taken += part;
                bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(part));
                if (bytes.empty()) arrivals_.erase(arrivals_.begin());
            }
            if (taken > 0) return static_cast<long>(taken);
            if (now >= deadline) return 0;
            const Clock::time_point next = arrivals_.empty() ? deadline : origin_ + arrivals_.front().at;
            now_ = std::max(now_, std::min(next, deadline));
        }
    }
    void DiscardPending() override {}
    // A wait that reads nothing, and a sleep, as the system's lines have them.
    long AwaitInput(Clock::time_point, Clock::time_point deadline, Clock::time_point& came) override {
        const Clock::time_point next =
            arrivals_.empty() ? Clock::time_point::max() : origin_ + arrivals_.front().at;
        now_ = std::max(now_, std::min(next, deadline));
        came = now_;
        return next <= deadline ? 1 : 0;
    }
    void SleepUntil(Clock::time_point time) override {
        ++sleeps_;
        now_ = std::max(now_, time);
    }
    int Sleeps() const { return sleeps_; }
    int Reads() const { return reads_; }

private:
    int sleeps_ = 0;
    int reads_ = 0;
    LineTiming timing_;
    Clock::duration wakeSlack_{};
    Clock::time_point now_ = Clock::time_point{} + std::chrono::hours(1);
    Clock::time_point origin_{};
    std::vector<Arrival> arrivals_;
};

// A serial line whose characters take 1 ms; paced frames come 3 ms a byte, so that a frame and its listen
// are easy to tell apart in
// time; quiet after 10 ms. With the default think-time bound of 50 ms, what follows a frame in the drive's
// queue comes within 50 + 4 * 1.146 + 10 = 64.6 ms of it (a line's frame is never counted shorter than at
// 9600 baud), and the drive's own reply within 69 ms of the request.
constexpr LineTiming kTiming{std::chrono::microseconds(1000), std::chrono::microseconds(10000)};

const Bytes kOurs{0x00, 0x22, 0x00, 0x22};
const Bytes kOther{0x00, 0x11, 0x11, 0x00};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Arrival> Join(std::initializer_list<std::vector<Arrival>> parts) {
    std::vector<Arrival> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Byte after byte, one character time apart (3 ms unless told), from the given time on.
std::vector<Arrival> Paced(milliseconds from, const Bytes& bytes, milliseconds character = milliseconds(3)) {
    std::vector<Arrival> arrivals;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        arrivals.push_back({from + character * static_cast<int>(i), {bytes[i]}});
    return arrivals;
}

class FrameReceiverRules : public ::testing::Test {
protected:
    void SetUp() override {
        receiver_.Attach(&line_);
        // The drive's usual reply time: 10 ms.
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    }

    Result Receive(std::vector<Arrival> arrivals, milliseconds timeout = milliseconds(100)) {
        line_.Start(std::move(arrivals));
        last_.assign(4, 0);
        return receiver_.Receive(last_.data(), 4, timeout);
    }
    // A receive that sees nothing: the line becomes suspect, and one request is left unanswered.
    void MissOne() { ASSERT_EQ(Receive({}, milliseconds(20)), Result::NoFrame); }
    // What the port does before an operation's first request, then the receive.
    Result Operation(std::vector<Arrival> arrivals, milliseconds timeout = milliseconds(100)) {
        NextOperation();
        return Receive(std::move(arrivals), timeout);
    }
    void NextOperation() {
        line_.Start({});
        receiver_.PrepareForRequest();
        if (receiver_.MustResynchronise()) receiver_.Resynchronise();
    }

    TimedLine line_{kTiming};
    FrameReceiver receiver_;
    Bytes last_;
};

TEST_F(FrameReceiverRules, OnATrustedLineMoreThanOneFrameIsGarbled) {
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
    } cases[] = {
        {"noise and the reply at once", {{milliseconds(10), Join({{0x5A, 0x5A}, kOurs})}}},
        {"a paced reply with noise inside it",
         Paced(milliseconds(10), Join({{0x00, 0x22}, {0x7E}, {0x00, 0x22}}))},
        {"a paced reply with a byte right behind it", Paced(milliseconds(10), Join({kOurs, {0x33}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Receive(c.arrivals), Result::Garbled);
        EXPECT_TRUE(receiver_.Suspect());
        EXPECT_EQ(line_.Unread(), 0u) << "drained";
        ASSERT_EQ(Operation({{milliseconds(10), kOurs}}), Result::Frame);
    }
}

TEST_F(FrameReceiverRules, APacedFrameFollowedBySilenceIsTaken) {
    EXPECT_EQ(Receive(Paced(milliseconds(10), kOurs)), Result::Frame);
    EXPECT_EQ(last_, kOurs);
    EXPECT_FALSE(receiver_.Suspect());
}

// A frame paced at the line's own character time: one wait for its first byte, one sleep for the rest,
// taken with one read, and the listen behind it still sees a byte right behind.
TEST_F(FrameReceiverRules, ThePacedRestOfAFrameIsReadAtOneWakeAndTheListenStillFollows) {
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        Result result;
    } cases[] = {
        {"the frame alone", Paced(milliseconds(10), kOurs, milliseconds(1)), Result::Frame},
        {"a byte right behind it", Paced(milliseconds(10), Join({kOurs, {0x33}}), milliseconds(1)),
         Result::Garbled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int sleeps = line_.Sleeps(), reads = line_.Reads();
        EXPECT_EQ(Receive(c.arrivals), c.result);
        EXPECT_EQ(line_.Sleeps() - sleeps, 1);
        if (c.result == Result::Frame) {
            EXPECT_EQ(last_, kOurs);
            EXPECT_EQ(line_.Reads() - reads, 3) << "the first byte, the rest, the listen";
        }
        ASSERT_EQ(Operation(Paced(milliseconds(10), kOurs)), Result::Frame);
    }
}

// On a stream whose frames have come in pieces (a paced drive behind a pseudo-terminal or a TCP server),
// the first byte is left unread: one wait, one sleep, one read of the whole frame. Every sixteenth receive
// reads at once again, and a stream whose frames now come whole stops sleeping for them. A device's pieces
// may be an adapter's ticks, and its first byte is always read as it comes.
TEST(FrameReceiverStream, OnceFramesComeInPiecesAWholeFrameIsReadAtOneWake) {
    const LineTiming stream{std::chrono::microseconds(0), std::chrono::microseconds(10000)};
    TimedLine line(stream);
    FrameReceiver receiver;
    receiver.Attach(&line);
    Bytes frame(4, 0);
    const auto receive = [&](std::vector<Arrival> arrivals) {
        line.Start(std::move(arrivals));
        return receiver.Receive(frame.data(), 4, milliseconds(100));
    };
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(receive(Paced(milliseconds(10), kOurs, milliseconds(1))), Result::Frame);
    int reads = line.Reads();
    ASSERT_EQ(receive(Paced(milliseconds(10), kOurs, milliseconds(1))), Result::Frame);
    EXPECT_EQ(frame, kOurs);
    EXPECT_EQ(line.Reads() - reads, 2) << "the whole frame, the listen";
    EXPECT_EQ(receive(Paced(milliseconds(10), Join({kOurs, {0x33}}), milliseconds(1))), Result::Garbled)
        << "the listen still follows";
    line.Start({});
    receiver.PrepareForRequest();
    if (receiver.MustResynchronise()) receiver.Resynchronise();

    int sleeps = line.Sleeps();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(receive({{milliseconds(10), kOurs}}), Result::Frame);
    EXPECT_LE(line.Sleeps() - sleeps, 16);
    sleeps = line.Sleeps();
    reads = line.Reads();
    ASSERT_EQ(receive({{milliseconds(10), kOurs}}), Result::Frame);
    EXPECT_EQ(line.Sleeps(), sleeps) << "frames that come whole are read as they come";
    EXPECT_EQ(line.Reads() - reads, 1);
}

TEST_F(FrameReceiverRules, AfterAGarbledReceiveAFrameIsTakenOnlyWhereTheLineCanPlaceIt) {
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        milliseconds timeout;
        Result result;
    } cases[] = {
        {"nothing followed it within the think time, before the deadline",
         {{milliseconds(10), kOurs}},
         milliseconds(100),
         Result::Frame},
        {"a deadline too near to tell", {{milliseconds(10), kOurs}}, milliseconds(60), Result::Unsure},
        {"a frame late in the receive: ours may follow after the deadline",
         {{milliseconds(60), kOther}},
         milliseconds(100),
         Result::Unsure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise a frame long that fails its check, and the reply: the bytes end on a frame boundary.
        ASSERT_EQ(Receive({{milliseconds(10), Join({{0x5A, 0x5A, 0x5A, 0x01}, kOurs})}}), Result::Garbled);
        ASSERT_TRUE(receiver_.Suspect());
        EXPECT_EQ(Receive(c.arrivals, c.timeout), c.result);
        EXPECT_EQ(receiver_.MustResynchronise(), c.result == Result::Unsure);
        if (receiver_.MustResynchronise()) receiver_.Resynchronise();
        EXPECT_FALSE(receiver_.Suspect());
        ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    }
}

TEST_F(FrameReceiverRules, ARunOfFramesOneForEachReplyOwedEndsWithOurs) {
    const struct {
        const char* name;
        int missed;
        Bytes arriving;
        Result result;
    } cases[] = {
        {"one unanswered, two frames", 1, Join({kOther, kOurs}), Result::Frame},
        {"two unanswered, three frames", 2, Join({kOther, kOther, kOurs}), Result::Frame},
        {"one unanswered, three frames", 1, Join({kOther, kOther, kOurs}), Result::Garbled},
        {"two unanswered, two frames late in the receive", 2, Join({kOther, kOurs}), Result::Unsure},
        {"one unanswered, a frame and a half", 1, Join({kOther, {0x00, 0x22}}), Result::Garbled},
        {"one unanswered, noise a frame long and ours", 1, Join({{0x5A, 0x5A, 0x5A, 0x01}, kOurs}),
         Result::Garbled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.missed; ++i)
            MissOne();
        EXPECT_EQ(Receive({{milliseconds(60), c.arriving}}), c.result);
        if (c.result == Result::Frame) {
            EXPECT_EQ(last_, kOurs);
        }
        if (receiver_.MustResynchronise()) receiver_.Resynchronise();
        if (receiver_.Suspect()) {
            // What is still owed makes the next frame wait out the think time; nothing follows it.
            ASSERT_EQ(Operation({{milliseconds(10), kOurs}}), Result::Frame);
        }
        ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
        ASSERT_FALSE(receiver_.Suspect());
    }
}

TEST_F(FrameReceiverRules, ALateReplyWithOursQueuedBehindItIsNeverTakenForOurs) {
    // The drive answers in order, each reply within its think time after the one before: a late reply in
    // our receive has ours behind it, unless the drive never heard the request before ours.
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        Result result;
        Bytes frame;
    } cases[] = {
        {"ours follows the late reply within the think time",
         {{milliseconds(10), kOther}, {milliseconds(40), kOurs}},
         Result::Frame,
         kOurs},
        {"nothing follows: the drive never heard the request before",
         {{milliseconds(10), kOurs}},
         Result::Frame,
         kOurs},
        {"the late reply near the deadline: ours after it",
         {{milliseconds(90), kOther}, {milliseconds(115), kOurs}},
         Result::Unsure,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MissOne();
        EXPECT_EQ(Receive(c.arrivals), c.result);
        if (c.result == Result::Frame) {
            EXPECT_EQ(last_, c.frame);
        }
        if (receiver_.MustResynchronise()) {
            receiver_.Resynchronise();
            EXPECT_EQ(line_.Unread(), 0u) << "what was still owed came during the re-synchronisation";
        }
        ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
        EXPECT_EQ(last_, kOurs);
    }
}

TEST_F(FrameReceiverRules, ResynchronisingWaitsForTheLatenessBoundAndTheQueueBehindIt) {
    MissOne();
    ASSERT_EQ(Receive({{milliseconds(90), kOther}}), Result::Unsure);
    // The reply to the request of the last receive comes 300 ms late, and one more behind it.
    line_.Start({{milliseconds(300), kOther}, {milliseconds(340), kOurs}});
    const auto before = line_.Now();
    receiver_.Resynchronise();
    EXPECT_EQ(line_.Unread(), 0u);
    // Four timeouts of 100 ms from the last request, then a quiet think time after the last frame.
    EXPECT_GE(line_.Now() - before, milliseconds(340) + milliseconds(64));
    EXPECT_FALSE(receiver_.Suspect());
}

TEST_F(FrameReceiverRules, RepliesDrainedBeforeARequestCountOnlyAsTheFramesTheyAre) {
    const struct {
        const char* name;
        Bytes drained;
        bool suspect;
    } cases[] = {
        {"the late reply, whole", kOther, false},
        {"part of a frame", {0x00, 0x11}, true},
        {"a frame whose check is wrong", {0x00, 0x11, 0x11, 0x01}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MissOne();
        line_.Start({{milliseconds(0), c.drained}});
        receiver_.PrepareForRequest();
        EXPECT_EQ(line_.Unread(), 0u);
        EXPECT_EQ(receiver_.Suspect(), c.suspect);
        if (receiver_.MustResynchronise()) receiver_.Resynchronise();
        if (receiver_.Suspect()) {
            ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
        }
        ASSERT_FALSE(receiver_.Suspect());
    }
}

TEST_F(FrameReceiverRules, ADriveWhoseReplyTimeChangedIsLearntAfterThreeLoneFrames) {
    for (int i = 0; i < FrameReceiver::kRelearnAfter; ++i) {
        MissOne();
        EXPECT_EQ(Receive({{milliseconds(30), kOurs}}, milliseconds(200)), Result::Unsure)
            << "later than usual";
        receiver_.Resynchronise();
    }
    MissOne();
    EXPECT_EQ(Receive({{milliseconds(30), kOurs}}, milliseconds(200)), Result::Frame);
    EXPECT_FALSE(receiver_.Suspect());
}

TEST_F(FrameReceiverRules, OnATrustedLineAFrameFarFromTheUsualTimeIsTakenOnlyWhenNothingFollows) {
    // The usual time is 10 ms, give or take the quiet time of 10 ms.
    EXPECT_EQ(Receive({{milliseconds(40), kOther}, {milliseconds(60), kOurs}}), Result::Garbled)
        << "a frame shaped burst, then the reply";
    ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    EXPECT_EQ(Receive({{milliseconds(40), kOurs}}), Result::Frame) << "ours, late";
    EXPECT_FALSE(receiver_.Suspect());
}

TEST_F(FrameReceiverRules, AFrameSoonerThanTheRequestAndItsReplyCanCrossTheLineIsNeverOurs) {
    // Four characters of 1 ms out, four back: no reply to this request ends within 7 ms (a character is
    // left for the hand-over), whatever the drive's usual time allows.
    EXPECT_EQ(Receive({{milliseconds(5), kOther}, {milliseconds(10), kOurs}}), Result::Garbled)
        << "a reply nobody knew was owed, ours behind it";
    ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    EXPECT_EQ(Receive({{milliseconds(5), kOther}}), Result::Unsure) << "ours not in sight";
    EXPECT_TRUE(receiver_.MustResynchronise());
    receiver_.Resynchronise();
    EXPECT_EQ(Receive({{milliseconds(8), kOurs}}), Result::Frame);
}

TEST_F(FrameReceiverRules, AQuietTimeSetForTheLineCoversAnAdapterThatHoldsBytesBack) {
    // A USB adapter hands a frame on in two ticks 15 ms apart; the line's own quiet time is 10 ms.
    const std::vector<Arrival> split = {{milliseconds(10), {0x00, 0x22}}, {milliseconds(25), {0x00, 0x22}}};
    MissOne();
    EXPECT_EQ(Receive(split), Result::NoFrame) << "its first half taken for a torn frame";
    NextOperation();
    portservice::SyncBounds bounds;
    bounds.quiet = milliseconds(20);
    receiver_.SetBounds(bounds);
    MissOne();
    EXPECT_EQ(Receive(split), Result::Frame);
    EXPECT_EQ(last_, kOurs);
}

// An adapter not told to the line (a USB latency timer longer than its quiet time) hands on the rest of a
// torn frame after the receive gave up on it; joined to a next reply that lost a byte it makes four bytes
// that check. Where a frame begins is then not known: no frame is taken until the line is back in step.
TEST_F(FrameReceiverRules, TheRestOfATornFrameNeverMakesAFrameWithTheNextReply) {
    const Bytes torn{0x00, 0x05, 0x05}, rest{0x00}, shortReply{0x00, 0x15, 0x15};
    ASSERT_EQ(Receive({{milliseconds(10), torn}}), Result::NoFrame);
    EXPECT_EQ(Receive({{milliseconds(10), Join({rest, shortReply})}}), Result::Unsure)
        << "within the operation: four bytes that check";
    EXPECT_TRUE(receiver_.MustResynchronise());
    receiver_.Resynchronise();
    EXPECT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);

    // Before the next operation the line is left to fall quiet: when the rest comes then, the line is in
    // step again; when it does not, the line is re-synchronised.
    const struct {
        const char* name;
        std::vector<Arrival> beforeRequest;
        bool resynchronise;
    } cases[] = {
        {"the rest within the quiet time", {{milliseconds(2), rest}}, false},
        {"nothing within the quiet time", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Receive({{milliseconds(10), torn}}), Result::NoFrame);
        line_.Start(c.beforeRequest);
        receiver_.PrepareForRequest();
        EXPECT_EQ(receiver_.MustResynchronise(), c.resynchronise);
        if (receiver_.MustResynchronise()) receiver_.Resynchronise();
        EXPECT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    }
}

TEST_F(FrameReceiverRules, ALineThatNeverFallsQuietEndsTheReceiveSoonAfterItsDeadline) {
    MissOne();
    std::vector<Arrival> chatter;
    for (int at = 5; at < 400; at += 2)
        chatter.push_back({milliseconds(at), {0x55}});
    const auto start = line_.Now();
    EXPECT_EQ(Receive(chatter, milliseconds(50)), Result::Garbled);
    EXPECT_LE(line_.Now() - start, milliseconds(50) + FrameReceiver::Overrun(kTiming) + milliseconds(2));
}

TEST_F(FrameReceiverRules, ABadFrameHandedBackDrainsTheLineAndLeavesItsReplyOwed) {
    ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    line_.Start({{milliseconds(2), {0x01, 0x02}}, {milliseconds(5), {0x03}}});
    receiver_.Reject();
    EXPECT_EQ(line_.Unread(), 0u);
    EXPECT_TRUE(receiver_.Suspect());
}

// An adapter that echoes hands back each request as it crosses the line, in front of the reply. Requests
// here read register 5, or register 0, whose reply holding 0 reads the same as the request.
class EchoRules : public FrameReceiverRules {
protected:
    // A line opened afresh: nothing learnt of it yet.
    void Use(LineOptions::Echo echo) {
        receiver_.Attach(&line_);
        receiver_.SetEcho(echo);
    }
    Result Receive(const Bytes& request, std::vector<Arrival> arrivals) {
        receiver_.NoteRequest(request.data(), request.size());
        return FrameReceiverRules::Receive(std::move(arrivals));
    }
    // The copy of the request as it crosses the line, then the drive's reply.
    static std::vector<Arrival> CopyThen(const Bytes& request, const Bytes& reply) {
        std::vector<Arrival> arrivals = Paced(milliseconds(1), request, milliseconds(1));
        for (Arrival& arrival : Paced(milliseconds(20), reply))
            arrivals.push_back(std::move(arrival));
        return arrivals;
    }
};

const Bytes kReadFive{0x05, 0x00, 0x00, 0x05};
const Bytes kReadZero{0x00, 0x00, 0x00, 0x00};

TEST_F(EchoRules, OnALineThatEchoesTheCopyIsDroppedAndOnlyAWholeOneInFront) {
    const struct {
        const char* name;
        Bytes request;
        std::vector<Arrival> arrivals;
        Result result;
        Bytes frame;
    } cases[] = {
        {"the copy, then the reply", kReadFive, CopyThen(kReadFive, kOurs), Result::Frame, kOurs},
        {"a reply that reads as its request", kReadZero, CopyThen(kReadZero, kReadZero), Result::Frame,
         kReadZero},
        {"the copy alone: the drive did not answer",
         kReadFive,
         Paced(milliseconds(1), kReadFive, milliseconds(1)),
         Result::NoFrame,
         {}},
        {"a damaged copy", kReadFive, CopyThen({0x05, 0x80, 0x00, 0x05}, kOurs), Result::Garbled, {}},
        {"a frame in front of the copy",
         kReadFive,
         Join({Paced(milliseconds(1), kOther, milliseconds(1)), CopyThen(kReadFive, kOurs)}),
         Result::Garbled,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Use(LineOptions::Echo::On);
        EXPECT_EQ(Receive(c.request, c.arrivals), c.result);
        if (!c.frame.empty()) {
            EXPECT_EQ(last_, c.frame);
        }
    }
}

TEST_F(EchoRules, AJudgingLineLearnsTheEchoAndNeverTakesALoneCopyForAReply) {
    // A fresh line, the drive silent behind an adapter that echoes: the copy is no reply, whether it comes
    // as it crosses the line or whole at an adapter's tick, when a reply could.
    for (const auto& copy :
         {Paced(milliseconds(1), kReadFive, milliseconds(1)), {{milliseconds(10), kReadFive}}}) {
        Use(LineOptions::Echo::Auto);
        EXPECT_EQ(Receive(kReadFive, copy), Result::Unsure);
        EXPECT_TRUE(receiver_.Suspect()) << "the reply may still come";
    }
    // Whole at a tick, in a reply's time: a copy with the reply owed, or the reply with nothing owed. The
    // one reply stays owed, and no re-synchronisation is needed; the next reply, placed, with no copy among
    // the frames, shows that the line does not echo.
    EXPECT_EQ(receiver_.Owed(), 1u);
    EXPECT_FALSE(receiver_.MustResynchronise());
    NextOperation();
    EXPECT_EQ(Receive(kReadFive, Paced(milliseconds(10), kOurs)), Result::Frame);
    EXPECT_EQ(Receive(kReadZero, Paced(milliseconds(10), kReadZero)), Result::Frame);

    // The copy with a frame behind it shows the echo, whether the copy comes as it crosses the line or in
    // one piece with the reply: the frame behind is the reply, and the line echoes from then on.
    for (const auto& first : {CopyThen(kReadFive, kOurs), {{milliseconds(10), Join({kReadFive, kOurs})}}}) {
        Use(LineOptions::Echo::Auto);
        EXPECT_EQ(Receive(kReadFive, first), Result::Frame);
        EXPECT_EQ(last_, kOurs);
        EXPECT_TRUE(receiver_.EchoDropped());
        NextOperation();
        EXPECT_EQ(Receive(kReadFive, CopyThen(kReadFive, kOther)), Result::Frame);
        EXPECT_EQ(last_, kOther);
    }
    NextOperation();
    EXPECT_EQ(Receive(kReadZero, {{milliseconds(10), kReadZero}}), Result::NoFrame);

    // A line that has shown a reply with no copy in front takes one that reads as its request, as it
    // takes any other: without waiting for a reply behind it.
    Use(LineOptions::Echo::Auto);
    EXPECT_EQ(Receive(kReadFive, Paced(milliseconds(10), kOurs)), Result::Frame);
    const Line::Clock::time_point start = line_.Now();
    EXPECT_EQ(Receive(kReadZero, {{milliseconds(10), kReadZero}}), Result::Frame);
    EXPECT_EQ(line_.Now() - start, milliseconds(10));
    EXPECT_EQ(Receive(kReadZero, Paced(milliseconds(10), kReadZero)), Result::Frame);
    EXPECT_FALSE(receiver_.EchoDropped());
}

TEST_F(EchoRules, ACopyAmongTheFramesOfARunIsNeverCountedAsAReply) {
    // Nothing answered the first request; the second's copy and one frame make as many frames as replies
    // owed, but the copy is none: the frame may be the first request's late reply.
    Use(LineOptions::Echo::Auto);
    ASSERT_EQ(Receive(kReadFive, Paced(milliseconds(10), kOurs)), Result::Frame);
    ASSERT_EQ(Receive(kReadFive, {}), Result::NoFrame);
    EXPECT_EQ(Receive(kReadFive, CopyThen(kReadFive, kOther)), Result::Unsure);
    EXPECT_TRUE(receiver_.MustResynchronise());
}

// A drive on a paced line whose replies end at the same time each exchange. Its timing cannot stand in for
// the listen behind a frame: a drive that holds its reply back while it hears something on the line sends
// it right behind a noise byte, and then the fourth byte taken, the drive's third, ends when the drive's
// replies usually end.
class PacedDriveRules : public ::testing::Test {
protected:
    static constexpr LineTiming kPacedTiming{std::chrono::microseconds(10000),
                                             std::chrono::microseconds(30000)};

    void SetUp() override {
        receiver_.Attach(&line_);
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(Receive(Paced10(milliseconds(80), kOurs)), Result::Frame);
    }
    static std::vector<Arrival> Paced10(milliseconds from, const Bytes& bytes) {
        return Paced(from, bytes, milliseconds(10));
    }
    Result Receive(std::vector<Arrival> arrivals) {
        line_.Start(std::move(arrivals));
        last_.assign(4, 0);
        // Long enough that a frame after a garbled receive can be placed: nothing follows it within the
        // think-time bound and a frame of these slow characters (50 + 40 + 30 ms).
        return receiver_.Receive(last_.data(), 4, milliseconds(400));
    }
    // What the port does before an operation's first request, then the receive.
    Result Operation(std::vector<Arrival> arrivals) {
        line_.Start({});
        receiver_.PrepareForRequest();
        if (receiver_.MustResynchronise()) receiver_.Resynchronise();
        return Receive(std::move(arrivals));
    }

    TimedLine line_{kPacedTiming};
    FrameReceiver receiver_;
    Bytes last_;
};

TEST_F(PacedDriveRules, AByteMoreWithAFrameIsSeenWhereverItFallsInTime) {
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
    } cases[] = {
        {"a noise byte the drive waited for: its frame ends on time",
         Paced10(milliseconds(70), Join({{0x7E}, kOurs}))},
        {"a noise byte just before a reply on time",
         {{milliseconds(75), {0x7E}},
          {milliseconds(80), {0x00}},
          {milliseconds(90), {0x22}},
          {milliseconds(100), {0x00}},
          {milliseconds(110), {0x22}}}},
        {"a byte inside the reply, the rest held back behind it",
         Paced10(milliseconds(80), Join({{0x00, 0x22}, {0x7E}, {0x00, 0x22}}))},
        {"a byte right behind a reply on time", Paced10(milliseconds(80), Join({kOurs, {0x33}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Receive(c.arrivals), Result::Garbled);
        EXPECT_EQ(line_.Unread(), 0u) << "drained";
        ASSERT_EQ(Operation(Paced10(milliseconds(80), kOurs)), Result::Frame);
        ASSERT_FALSE(receiver_.Suspect());
    }
}

// The listen behind a paced frame asks to end earlier by the system's wake-up slack, by an eighth of it at
// most, so that it always outlasts a character time. Characters of 80 ms: a listen of 100 ms, of which the
// slack takes 12.5 ms at most; the bytes behind come well clear of either end.
TEST(FrameReceiverListen, EndsEarlierByTheWakeSlackButNeverWithinACharacterTime) {
    constexpr LineTiming kSlowTiming{std::chrono::microseconds(80000), std::chrono::microseconds(150000)};
    const struct {
        const char* name;
        milliseconds slack;
        milliseconds behind; // the stray byte, after the frame's last
        Result result;
    } cases[] = {
        {"no slack: the whole listen", milliseconds(0), milliseconds(94), Result::Garbled},
        {"a slack of 12 ms ends it before the byte", milliseconds(12), milliseconds(94), Result::Frame},
        {"a slack of a second is cut to an eighth", milliseconds(1000), milliseconds(84), Result::Garbled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedLine line(kSlowTiming);
        line.SetWakeSlack(c.slack);
        FrameReceiver receiver;
        receiver.Attach(&line);
        // After the request's four characters.
        std::vector<Arrival> arrivals = Paced(milliseconds(330), kOurs, milliseconds(80));
        arrivals.push_back({milliseconds(330 + 240) + c.behind, {0x33}});
        line.Start(std::move(arrivals));
        Bytes frame(4, 0);
        EXPECT_EQ(receiver.Receive(frame.data(), 4, milliseconds(1000)), c.result);
    }
}

// An adapter that hands bytes on at a tick (a USB latency timer of 16 ms) holds a byte right behind a frame
// back until its next tick: the listen behind a paced frame lasts a tick, no more, and the line's quiet
// time is a tick longer than its own.
TEST(FrameReceiverListen, LastsATickOnAnAdapterThatHandsBytesOnAtATick) {
    const struct {
        const char* name;
        milliseconds tick;
        milliseconds behind; // the stray byte, after the frame's last
        Result result;
    } cases[] = {
        {"no tick: a character's listen misses a byte 12 ms behind", milliseconds(0), milliseconds(12),
         Result::Frame},
        {"a tick of 16 ms: the listen sees it", milliseconds(16), milliseconds(12), Result::Garbled},
        {"a tick of 16 ms: a byte after the tick is the next burst's", milliseconds(16), milliseconds(19),
         Result::Frame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineTiming timing = kTiming;
        timing.tick = c.tick;
        TimedLine line(timing);
        FrameReceiver receiver;
        receiver.Attach(&line);
        std::vector<Arrival> arrivals = Paced(milliseconds(10), kOurs);
        arrivals.push_back({milliseconds(10 + 9) + c.behind, {0x33}});
        line.Start(std::move(arrivals));
        Bytes frame(4, 0);
        EXPECT_EQ(receiver.Receive(frame.data(), 4, milliseconds(100)), c.result);
    }

    const portservice::SyncBounds none;
    portservice::SyncBounds longer;
    longer.quiet = milliseconds(30);
    const LineTiming usb{std::chrono::microseconds(1146), std::chrono::microseconds(5730),
                         std::chrono::microseconds(16000)};
    EXPECT_EQ(FrameReceiver::EffectiveTiming(usb, none).quiet, std::chrono::microseconds(21730));
    EXPECT_EQ(FrameReceiver::EffectiveTiming(usb, longer).quiet, std::chrono::microseconds(30000));
    EXPECT_EQ(FrameReceiver::EffectiveTiming(portservice::kSerialLineTiming, none).quiet,
              std::chrono::microseconds(5730));
}

// In a run of reads the next request goes out as soon as a paced frame has come, and the listen behind
// that frame runs while the request crosses the line: a byte in it still shows the frame garbled, now in
// the next receive or in the next operation's preparation. Paced frames here come 3 ms a byte, so the
// listen lasts 3.75 ms; the drive's next reply cannot begin within the request's four characters.
class ReadRunRules : public FrameReceiverRules {
protected:
    void SetUp() override {
        FrameReceiverRules::SetUp();
        receiver_.SetEcho(LineOptions::Echo::Off);
    }
    Result ReceiveInRun(std::vector<Arrival> arrivals) {
        line_.Start(std::move(arrivals));
        last_.assign(4, 0);
        return receiver_.Receive(last_.data(), 4, milliseconds(100), FrameReceiver::Then::NextRequest);
    }
    // A paced frame in a run: taken at its last byte, the listen left running.
    void FrameInRun() {
        const Line::Clock::time_point from = line_.Now();
        ASSERT_EQ(ReceiveInRun(Paced(milliseconds(10), kOurs)), Result::Frame);
        ASSERT_EQ(line_.Now() - from, milliseconds(19)) << "taken without waiting for the listen";
        ASSERT_TRUE(receiver_.ListenOwed());
    }
};

TEST_F(ReadRunRules, ABytePastAFrameWhoseListenRanBesideTheNextRequestFailsTheNextReceive) {
    const struct {
        const char* name;
        std::vector<Arrival> next; // after the next request, sent at the frame's last byte
        Result result;
    } cases[] = {
        {"nothing behind the frame: the next reply is taken", Paced(milliseconds(10), kOther), Result::Frame},
        // The byte and the next reply's first three make a frame that checks.
        {"a byte in the listen, the next reply behind it",
         Join({{{milliseconds(3), {0x00}}}, Paced(milliseconds(10), kOther)}), Result::Garbled},
        {"the rest of a reply that noise pushed back, and no reply after it",
         {{milliseconds(3), {0x22}}},
         Result::Garbled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInRun();
        EXPECT_EQ(ReceiveInRun(c.next), c.result);
        EXPECT_EQ(receiver_.Suspect(), c.result != Result::Frame) << "the frame's reply may still come";
        EXPECT_EQ(line_.Unread(), 0u) << "drained";
        ASSERT_EQ(Operation(Paced(milliseconds(10), kOurs)), Result::Frame);
        ASSERT_FALSE(receiver_.Suspect());
    }
}

TEST_F(ReadRunRules, ARunThatEndsEarlyLeavesItsListenToTheNextOperation) {
    FrameInRun();
    line_.Start({{milliseconds(2), {0x33}}});
    receiver_.PrepareForRequest();
    EXPECT_FALSE(receiver_.ListenOwed());
    EXPECT_TRUE(receiver_.Suspect()) << "the frame's reply may still come";
    EXPECT_EQ(line_.Unread(), 0u);
    if (receiver_.MustResynchronise()) receiver_.Resynchronise();
    ASSERT_EQ(Receive(Paced(milliseconds(10), kOurs)), Result::Frame);

    FrameInRun();
    const Line::Clock::time_point frameEnd = line_.Now();
    line_.Start({});
    receiver_.PrepareForRequest();
    EXPECT_FALSE(receiver_.Suspect());
    EXPECT_GE(line_.Now() - frameEnd, std::chrono::microseconds(3750)) << "the listen was waited out";
}

// Where the listen cannot run beside the next request, a run's receive keeps it: a byte 2 ms behind its
// frame fails that receive itself.
TEST(FrameReceiverReadRun, KeepsTheListenWhereTheNextRequestCouldHideWhatComesBehindAFrame) {
    const LineTiming stream{std::chrono::microseconds(0), std::chrono::microseconds(10000)};
    LineTiming usb = kTiming;
    usb.tick = std::chrono::microseconds(16000);
    const struct {
        const char* name;
        LineTiming timing;
        LineOptions::Echo echo;
        bool besideRequests;
        milliseconds firstByte; // after the request
        Result result;
    } cases[] = {
        {"a serial line without an echo: beside the request", kTiming, LineOptions::Echo::Off, true,
         milliseconds(10), Result::Frame},
        {"an adapter that echoes", kTiming, LineOptions::Echo::On, true, milliseconds(10), Result::Garbled},
        {"a line that has not shown whether it echoes", kTiming, LineOptions::Echo::Auto, true,
         milliseconds(10), Result::Garbled},
        {"RS-485 direction control", kTiming, LineOptions::Echo::Off, false, milliseconds(10),
         Result::Garbled},
        {"an adapter that hands bytes on at a 16 ms tick", usb, LineOptions::Echo::Off, true,
         milliseconds(10), Result::Garbled},
        {"a stream whose drive answered once the request had crossed at its pace", stream,
         LineOptions::Echo::Off, true, milliseconds(16), Result::Frame},
        {"a stream whose drive answered sooner than a request crosses", stream, LineOptions::Echo::Off, true,
         milliseconds(4), Result::Garbled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedLine line(c.timing);
        FrameReceiver receiver;
        receiver.Attach(&line);
        receiver.SetEcho(c.echo);
        receiver.SetListenBesideRequests(c.besideRequests);
        const Bytes request{0x05, 0x00, 0x00, 0x05};
        Bytes frame(4, 0);
        for (int i = 0; i < 8; ++i) {
            // A judging line shows that it does not echo from the first reply with no copy in front.
            if (c.echo != LineOptions::Echo::Auto) receiver.NoteRequest(request.data(), request.size());
            line.Start(
                c.echo == LineOptions::Echo::On
                    ? Join({Paced(milliseconds(0), request, milliseconds(1)), Paced(c.firstByte, kOurs)})
                    : Paced(c.firstByte, kOurs));
            ASSERT_EQ(receiver.Receive(frame.data(), 4, milliseconds(100)), Result::Frame);
        }
        receiver.NoteRequest(request.data(), request.size());
        std::vector<Arrival> arrivals = Paced(c.firstByte, kOurs);
        if (c.echo == LineOptions::Echo::On)
            arrivals = Join({Paced(milliseconds(0), request, milliseconds(1)), arrivals});
        arrivals.push_back({c.firstByte + milliseconds(9 + 2), {0x33}});
        line.Start(std::move(arrivals));
        EXPECT_EQ(receiver.Receive(frame.data(), 4, milliseconds(100), FrameReceiver::Then::NextRequest),
                  c.result);
        EXPECT_EQ(receiver.ListenOwed(), c.result == Result::Frame);
    }
}

} // namespace
