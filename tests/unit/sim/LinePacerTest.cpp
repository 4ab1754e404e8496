// The schedule of a paced line on a link with a delay of its own, which the pacer takes out: when a
// request's characters count as come in, when each reply character is handed to the link, and the rules
// that hold whatever the link's delay is said to be (a reply character never before the request was
// seen, never sooner than a character time after the one before, or for an adapter's batches no sooner
// than the batch before); and how the server learns how late its sleeps come back. All on a clock the
// test sets.
#include "sim/LinePacer.h"
#include "sim/WakeLateness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qvtsim::LinePacer;
using qvtsim::WakeLateness;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds C = LinePacer::kCharacterTime;
const Clock::time_point kRead = Clock::time_point{} + milliseconds(500);

// A 4-character request read in one piece at kRead, answered with 4 characters after the drive's delay.
struct ScheduleCase {
    const char* name;
    nanoseconds inbound, outbound;         // the link's delay as measured
    nanoseconds heldInbound, heldOutbound; // as the pacer uses it
    nanoseconds driveDelay;
    std::vector<nanoseconds> arrivals;  // of the request's characters, from kRead
    std::vector<nanoseconds> handOvers; // of the reply's characters, from kRead
};

const ScheduleCase kSchedules[] = {
    {"no delay of its own",
     nanoseconds::zero(),
     nanoseconds::zero(),
     nanoseconds::zero(),
     nanoseconds::zero(),
     nanoseconds::zero(),
     {C, 2 * C, 3 * C, 4 * C},
     {5 * C, 6 * C, 7 * C, 8 * C}},
    // The request left the host 60 us before it was read; the reply reaches the host 80 us after each
    // hand-over: the host sees the exchange take 8 character times from its write.
    {"60 us in, 80 us out",
     microseconds(60),
     microseconds(80),
     microseconds(60),
     microseconds(80),
     nanoseconds::zero(),
     {C - microseconds(60), 2 * C - microseconds(60), 3 * C - microseconds(60), 4 * C - microseconds(60)},
     {5 * C - microseconds(140), 6 * C - microseconds(140), 7 * C - microseconds(140),
      8 * C - microseconds(140)}},
    {"the drive's own delay comes on top",
     microseconds(60),
     microseconds(80),
     microseconds(60),
     microseconds(80),
     milliseconds(50),
     {C - microseconds(60), 2 * C - microseconds(60), 3 * C - microseconds(60), 4 * C - microseconds(60)},
     {milliseconds(50) + 5 * C - microseconds(140), milliseconds(50) + 6 * C - microseconds(140),
      milliseconds(50) + 7 * C - microseconds(140), milliseconds(50) + 8 * C - microseconds(140)}},
    // A figure beyond a character time is held to one: the first character counts as come in when it was
    // read, not before.
    {"delays held to a character time",
     milliseconds(5),
     milliseconds(3),
     C,
     C,
     nanoseconds::zero(),
     {nanoseconds::zero(), C, 2 * C, 3 * C},
     {3 * C, 4 * C, 5 * C, 6 * C}},
    {"a negative figure counts as none",
     microseconds(-40),
     microseconds(-40),
     nanoseconds::zero(),
     nanoseconds::zero(),
     nanoseconds::zero(),
     {C, 2 * C, 3 * C, 4 * C},
     {5 * C, 6 * C, 7 * C, 8 * C}},
};

TEST(PacedLineSchedule, TakesOutTheLinksOwnDelay) {
    for (const ScheduleCase& test : kSchedules) {
        SCOPED_TRACE(test.name);
        LinePacer pacer(C);
        pacer.SetLinkDelay(test.inbound, test.outbound);
        EXPECT_EQ(pacer.InboundDelay(), test.heldInbound);
        EXPECT_EQ(pacer.OutboundDelay(), test.heldOutbound);
        std::vector<nanoseconds> arrivals, handOvers;
        Clock::time_point last{};
        for (int i = 0; i < 4; ++i) {
            last = pacer.Receive(kRead);
            arrivals.push_back(last - kRead);
        }
        const Clock::time_point start = last + test.driveDelay;
        for (int i = 0; i < 4; ++i)
            handOvers.push_back(pacer.HandOver(pacer.Send(start), kRead) - kRead);
        EXPECT_EQ(arrivals, test.arrivals);
        EXPECT_EQ(handOvers, test.handOvers);
    }
}

// Hand-overs in turn on one pacer, 300 us ahead of their times: (due, seen) -> handed over, from kRead.
struct HandOverStep {
    nanoseconds due, seen, expected;
};

TEST(PacedLineSchedule, NeverBeforeTheRequestNorFasterThanTheLine) {
    const nanoseconds lead = microseconds(300);
    const HandOverStep steps[] = {
        // On schedule: the lead early, one character time apart.
        {milliseconds(10), nanoseconds::zero(), milliseconds(10) - lead},
        {milliseconds(10) + C, nanoseconds::zero(), milliseconds(10) + C - lead},
        // Due so soon after the request was seen that the lead would put it before: at the sighting.
        {milliseconds(20) + microseconds(100), milliseconds(20), milliseconds(20)},
        // The next one then keeps a character time from that one rather than its own time less the lead.
        {milliseconds(20) + microseconds(100) + C, milliseconds(20), milliseconds(20) + C},
        // Once that allows, back on schedule.
        {milliseconds(20) + microseconds(100) + 3 * C, milliseconds(20),
         milliseconds(20) + microseconds(100) + 3 * C - lead},
        // Two due at once still go a character time apart.
        {milliseconds(40), milliseconds(30), milliseconds(40) - lead},
        {milliseconds(40), milliseconds(30), milliseconds(40) - lead + C},
    };
    LinePacer pacer(C);
    pacer.SetLinkDelay(nanoseconds::zero(), lead);
    int step = 0;
    for (const HandOverStep& test : steps) {
        SCOPED_TRACE(step++);
        EXPECT_EQ(pacer.HandOver(kRead + test.due, kRead + test.seen) - kRead, test.expected);
    }
    // A lost link forgets the last hand-over.
    pacer.Reset();
    EXPECT_EQ(pacer.HandOver(kRead + milliseconds(40), kRead) - kRead, milliseconds(40) - lead);
}

TEST(PacedLineSchedule, TheNextHandOverIsForeseenAndBatchesGoWhole) {
    const nanoseconds lead = microseconds(300);
    LinePacer pacer(C);
    pacer.SetLinkDelay(nanoseconds::zero(), lead);
    // Looking ahead takes nothing: the hand-over then is the one foreseen, however often it was asked.
    const Clock::time_point due = kRead + milliseconds(10);
    EXPECT_EQ(pacer.NextHandOver(due, kRead), due - lead);
    EXPECT_EQ(pacer.NextHandOver(due, kRead), due - lead);
    EXPECT_EQ(pacer.HandOver(due, kRead), due - lead);
    EXPECT_EQ(pacer.NextHandOver(due, kRead), due - lead + C);

    // In batches: the next batch no sooner than the one before, but not a character time after it.
    LinePacer batches(C);
    batches.SetLinkDelay(nanoseconds::zero(), lead);
    batches.HandOverInBatches(true);
    EXPECT_EQ(batches.HandOver(due, kRead), due - lead);
    EXPECT_EQ(batches.HandOver(due + milliseconds(1), kRead), due + milliseconds(1) - lead);
    EXPECT_EQ(batches.HandOver(due, kRead), due + milliseconds(1) - lead);
    // Still never before the request was seen.
    EXPECT_EQ(batches.HandOver(due, kRead + milliseconds(20)), kRead + milliseconds(20));
}

TEST(PacedLineSchedule, WithoutPacingTheLinkDelayChangesNothing) {
    LinePacer pacer(nanoseconds::zero());
    pacer.SetLinkDelay(microseconds(60), microseconds(80));
    EXPECT_EQ(pacer.Receive(kRead), kRead);
    EXPECT_EQ(pacer.Receive(kRead), kRead);
    const Clock::time_point due = pacer.Send(kRead + milliseconds(2));
    EXPECT_EQ(due, kRead + milliseconds(2));
    EXPECT_EQ(pacer.HandOver(due, kRead), due);
    EXPECT_EQ(pacer.HandOver(due, kRead), due);
}

TEST(WakeLatenessEstimate, FollowsTheWakeUpsAndShrugsOffAnOutlier) {
    WakeLateness lateness;
    EXPECT_EQ(lateness.Lead(), nanoseconds::zero());
    // An eighth of the way to each new figure.
    lateness.Record(microseconds(40));
    EXPECT_EQ(lateness.Lead(), microseconds(5));
    for (int i = 0; i < 80; ++i)
        lateness.Record(microseconds(40));
    EXPECT_GE(lateness.Lead(), microseconds(39));
    EXPECT_LE(lateness.Lead(), microseconds(40));
    // One wake-up held back for 10 ms counts as the most there is, not as 10 ms.
    const nanoseconds steady = lateness.Lead();
    lateness.Record(milliseconds(10));
    EXPECT_EQ(lateness.Lead(), steady + (WakeLateness::kMostCounted - steady) / 8);
    // A wake-up on time or early (it cannot be, but the clocks may say so) counts as on time.
    WakeLateness early;
    early.Record(microseconds(-30));
    EXPECT_EQ(early.Lead(), nanoseconds::zero());
}

} // namespace
