// The rules that tell the reply to the request just sent from everything else on the line, on a line whose
// bytes arrive at times the test sets: a learnt reply time of 10 ms, and arrivals 50 ms or more away from
// anything that decides, so that the scheduler's delays do not.
#include "portservice/FrameReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using portservice::FrameReceiver;
using portservice::Line;
using portservice::LineTiming;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using Result = FrameReceiver::Result;

struct Arrival {
    milliseconds at; // after the receive starts
    Bytes bytes;
};

// Bytes arrive at set times after Start; a read takes whatever has arrived by then.
class TimedLine final : public Line {
public:
    explicit TimedLine(LineTiming timing) : timing_(timing) {}

    void Start(std::vector<Arrival> arrivals) {
        origin_ = Clock::now();
        arrivals_ = std::move(arrivals);
    }
    std::size_t Unread() const {
        std::size_t count = 0;
        for (const Arrival& arrival : arrivals_)
            count += arrival.bytes.size();
        return count;
    }

    LineTiming Timing() const override { return timing_; }
    Clock::duration WakeSlack() const override { return wakeSlack_; }
    void SetWakeSlack(Clock::duration slack) { wakeSlack_ = slack; }
    bool WriteAll(const std::uint8_t*, std::size_t) override { return true; }
    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override {
        for (;;) {
            const Clock::time_point now = Clock::now();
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
            std::this_thread::sleep_until(std::min(next, deadline));
        }
    }
    void DiscardPending() override {}

private:
    LineTiming timing_;
    Clock::duration wakeSlack_{};
    Clock::time_point origin_{};
    std::vector<Arrival> arrivals_;
};

// A serial line whose characters take 3 ms, so that a paced frame and its listen are easy to tell apart in
// time; quiet after 10 ms, which also leaves a busy host's scheduler room in the reply-time window.
constexpr LineTiming kTiming{std::chrono::microseconds(3000), std::chrono::microseconds(10000)};

const Bytes kOurs{0x00, 0x22, 0x00, 0x22};
const Bytes kOther{0x00, 0x11, 0x11, 0x00};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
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
        ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    }
}

TEST_F(FrameReceiverRules, APacedFrameFollowedBySilenceIsTaken) {
    EXPECT_EQ(Receive(Paced(milliseconds(10), kOurs)), Result::Frame);
    EXPECT_EQ(last_, kOurs);
    EXPECT_FALSE(receiver_.Suspect());
}

TEST_F(FrameReceiverRules, OnASuspectLineALoneFrameCountsOnlyInTheDrivesUsualTime) {
    ASSERT_EQ(Receive({{milliseconds(10), Join({{0x5A}, kOurs})}}), Result::Garbled);
    ASSERT_TRUE(receiver_.Suspect());
    EXPECT_EQ(Receive({{milliseconds(60), kOther}}), Result::NoFrame) << "another request's late reply";
    EXPECT_TRUE(receiver_.Suspect());
    EXPECT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    EXPECT_EQ(last_, kOurs);
    EXPECT_FALSE(receiver_.Suspect());
}

TEST_F(FrameReceiverRules, ARunOfFramesOneForEachUnansweredRequestEndsWithOurs) {
    const struct {
        const char* name;
        int missed;
        Bytes arriving;
        Result result;
    } cases[] = {
        {"one unanswered, two frames", 1, Join({kOther, kOurs}), Result::Frame},
        {"two unanswered, three frames", 2, Join({kOther, kOther, kOurs}), Result::Frame},
        {"one unanswered, three frames", 1, Join({kOther, kOther, kOurs}), Result::Garbled},
        {"two unanswered, two frames: one request was never heard", 2, Join({kOther, kOurs}),
         Result::Garbled},
        {"one unanswered, a frame and a half", 1, Join({kOther, {0x00, 0x22}}), Result::Garbled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.missed; ++i)
            MissOne();
        EXPECT_EQ(Receive({{milliseconds(60), c.arriving}}), c.result);
        if (c.result == Result::Frame) {
            EXPECT_EQ(last_, kOurs);
        }
        ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    }
}

TEST_F(FrameReceiverRules, ALoneFrameAfterAnUnansweredRequestIsNeverTakenEvenAtTheUsualTime) {
    MissOne();
    EXPECT_EQ(Receive({{milliseconds(10), kOther}}), Result::Unsure)
        << "the late reply to the request before, ours after our timeout";
    EXPECT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame) << "nothing unanswered any more";
    EXPECT_EQ(last_, kOurs);
}

TEST_F(FrameReceiverRules, RepliesThrownAwayBeforeARequestAreNoLongerCounted) {
    MissOne();
    line_.Start({{milliseconds(0), kOther}});
    std::this_thread::sleep_for(milliseconds(2));
    receiver_.PrepareForRequest();
    EXPECT_EQ(line_.Unread(), 0u);
    EXPECT_EQ(Receive({{milliseconds(60), Join({kOther, kOurs})}}), Result::Garbled);
}

TEST_F(FrameReceiverRules, ADriveWhoseReplyTimeChangedIsLearntAfterThreeLoneFrames) {
    // Suspect, with no request unanswered.
    ASSERT_EQ(Receive({{milliseconds(10), Join({{0x5A}, kOurs})}}), Result::Garbled);
    for (int i = 0; i < FrameReceiver::kRelearnAfter; ++i)
        EXPECT_EQ(Receive({{milliseconds(60), kOurs}}), Result::NoFrame);
    EXPECT_EQ(Receive({{milliseconds(60), kOurs}}), Result::Frame);
    EXPECT_FALSE(receiver_.Suspect());
}

TEST_F(FrameReceiverRules, ALineThatNeverFallsQuietEndsTheReceiveSoonAfterItsDeadline) {
    MissOne();
    std::vector<Arrival> chatter;
    for (int at = 5; at < 400; at += 2)
        chatter.push_back({milliseconds(at), {0x55}});
    const auto start = Line::Clock::now();
    EXPECT_EQ(Receive(chatter, milliseconds(50)), Result::Garbled);
    EXPECT_LT(Line::Clock::now() - start,
              milliseconds(50) + FrameReceiver::kNoisyLineQuiets * kTiming.quiet + milliseconds(30));
}

TEST_F(FrameReceiverRules, ABadFrameHandedBackDrainsTheLineAndDistrustsIt) {
    ASSERT_EQ(Receive({{milliseconds(10), kOurs}}), Result::Frame);
    line_.Start({{milliseconds(2), {0x01, 0x02}}, {milliseconds(5), {0x03}}});
    receiver_.Reject();
    EXPECT_EQ(line_.Unread(), 0u);
    EXPECT_TRUE(receiver_.Suspect());
}

// A drive on a paced line whose replies end at the same time each exchange. Its timing cannot stand in for
// the listen behind a frame: a drive that holds its reply back while it hears something on the line sends
// it right behind a noise byte, and then the fourth byte taken, the drive's third, ends when the drive's
// replies usually end. Characters of 10 ms leave a busy host's scheduler room.
class PacedDriveRules : public ::testing::Test {
protected:
    static constexpr LineTiming kPacedTiming{std::chrono::microseconds(10000),
                                             std::chrono::microseconds(30000)};

    void SetUp() override {
        receiver_.Attach(&line_);
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(Receive(Paced10(milliseconds(10), kOurs)), Result::Frame);
    }
    static std::vector<Arrival> Paced10(milliseconds from, const Bytes& bytes) {
        return Paced(from, bytes, milliseconds(10));
    }
    Result Receive(std::vector<Arrival> arrivals) {
        line_.Start(std::move(arrivals));
        last_.assign(4, 0);
        return receiver_.Receive(last_.data(), 4, milliseconds(200));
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
         Paced10(milliseconds(0), Join({{0x7E}, kOurs}))},
        {"a noise byte just before a reply on time",
         {{milliseconds(5), {0x7E}},
          {milliseconds(10), {0x00}},
          {milliseconds(20), {0x22}},
          {milliseconds(30), {0x00}},
          {milliseconds(40), {0x22}}}},
        {"a byte inside the reply, the rest held back behind it",
         Paced10(milliseconds(10), Join({{0x00, 0x22}, {0x7E}, {0x00, 0x22}}))},
        {"a byte right behind a reply on time", Paced10(milliseconds(10), Join({kOurs, {0x33}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Receive(c.arrivals), Result::Garbled);
        EXPECT_EQ(line_.Unread(), 0u) << "drained";
        ASSERT_EQ(Receive(Paced10(milliseconds(10), kOurs)), Result::Frame);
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
        std::vector<Arrival> arrivals = Paced(milliseconds(10), kOurs, milliseconds(80));
        arrivals.push_back({milliseconds(10 + 240) + c.behind, {0x33}});
        line.Start(std::move(arrivals));
        Bytes frame(4, 0);
        EXPECT_EQ(receiver.Receive(frame.data(), 4, milliseconds(1000)), c.result);
    }
}

} // namespace
