// Each fault the virtual drive can inject, on the second frame of a session: the faulted read gives the
// outcome the engine documents, and the reads after it get their own registers' values or fail, so that
// nothing of the faulted exchange (a late reply, noise, the rest of a reply) is ever taken for a later
// answer.
#include "DriveFixture.h"

#include <iterator>

namespace {

using e2e::DriveOnLine;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;
constexpr int kRefused = QvtProtocol::kOutcomeRefused;
constexpr int kCheckError = QvtProtocol::kOutcomeCheckError;
constexpr int kNoReply = QvtProtocol::kOutcomeNoReply;

// Short enough to keep the runs quick; the late replies below are set against it.
constexpr unsigned short kTimeout = 300;

class Faults : public DriveOnLine {};

TEST_F(Faults, EachFaultGivesItsOutcomeAndTheNextReadsGetTheirOwnValues) {
    struct Case {
        const char* fault;
        int outcome;
        std::uint32_t statusWord;
        int failedAfter = 0; // the reads after it that fail (no reply in time) before the line is in step
    };
    const Case cases[] = {
        {"no-reply", kNoReply, 0},
        {"bad-check", kCheckError, 0},
        {"refuse:46", kRefused, 0},
        {"refuse:4A", kRefused, 0},
        {"busy:3", kSuccess, 0},   // repeated until the drive answers
        {"busy:101", kNoReply, 0}, // more busy replies than the engine repeats a request
        {"g-reply", kSuccess, 0},  // repeated; the reply to the repeat counts
        {"condition:E3", kSuccess, 0x00000004},
        {"late:100", kSuccess, 0}, // slow, but within the timeout
        // Arrives after the read gave up, with the next read's own reply right behind it: that one is taken.
        {"late:350", kNoReply, 0},
        // So late that the next read's reply, held up behind it, misses that read's timeout as well.
        {"late:700", kNoReply, 0, 1},
        {"noise:4", kCheckError, 0}, // noise and the reply together are more than one frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        StartDrive({"--variant", "9", "--fault", std::string("2:") + c.fault}, kTimeout);
        EXPECT_EQ(Read(1005).value, 0x0505);
        const auto faulted = Read(1021);
        EXPECT_EQ(faulted.outcome, c.outcome);
        if (c.outcome == kSuccess) {
            EXPECT_EQ(faulted.value, 0x1515);
        }
        EXPECT_EQ(engine_.StatusWord, c.statusWord);
        int readsAfter = 0;
        for (const int reg : {22, 5, 23}) {
            SCOPED_TRACE("register " + std::to_string(reg) + " after the fault");
            const auto next = Read(1000 + reg);
            if (readsAfter++ < c.failedAfter) {
                EXPECT_EQ(next.outcome, kNoReply);
                continue;
            }
            EXPECT_EQ(next.outcome, kSuccess);
            EXPECT_EQ(next.value, reg * 0x0101);
        }
        StopDrive();
    }
}

// The drive never heard the request after a late reply, so the late reply is all that comes while the
// answer to that request is awaited: it is never taken for it. What the receiver decides at each moment
// is judged in virtual time (FrameReceiverTest, the model check); here, on a real pseudo-terminal whose
// timing a loaded machine stretches, no read may give another's value, and the line comes back in step.
TEST_F(Faults, ALateReplyAloneIsNotTakenForTheAnswerToALostRequest) {
    // Ten clean reads first, so that the drive's reply time is known.
    StartDrive({"--variant", "9", "--fault", "11:late:450", "--fault", "12:no-reply"}, kTimeout);
    for (int i = 0; i < 5; ++i) {
        for (const int reg : {5, 21})
            EXPECT_EQ(Read(1000 + reg).value, reg * 0x0101);
    }
    EXPECT_EQ(Read(1022).outcome, kNoReply);
    const auto asked = Read(1023);
    EXPECT_TRUE(asked.outcome == kNoReply || asked.value == 23 * 0x0101) << asked.value;
    auto next = Read(1005);
    for (int retry = 0; retry < 2 && next.outcome != kSuccess; ++retry)
        next = Read(1005);
    EXPECT_EQ(next.outcome, kSuccess);
    EXPECT_EQ(next.value, 0x0505);
}

// On a line paced like a real one, noise pushes the rest of the reply behind the first four bytes: that
// read fails, and the rest of the reply never starts a later one. Whether the listen behind a frame sees
// the pushed-back byte depends on the virtual drive writing it on time, which a loaded machine may not
// (its byte log shows it); the listen itself is judged in virtual time (FrameReceiverTest, PacedDriveRules
// and the model check). Here no read may give another's value, and the line comes back in step.
TEST_F(Faults, NoiseOnAPacedLineNeverShiftsTheLaterReplies) {
    for (const char* fault : {"2:noise:2", "2:noise-inside:3", "2:noise:5"}) {
        SCOPED_TRACE(fault);
        StartDrive({"--variant", "9", "--pace", "--fault", fault}, kTimeout);
        EXPECT_EQ(Read(1005).value, 0x0505);
        const auto faulted = Read(1021);
        EXPECT_TRUE(faulted.outcome != kSuccess || faulted.value == 0x1515) << faulted.value;
        int failed = 0;
        for (const int reg : {22, 5, 23, 21}) {
            SCOPED_TRACE("register " + std::to_string(reg) + " after the fault");
            const auto next = Read(1000 + reg);
            if (next.outcome != kSuccess) {
                ++failed;
                continue;
            }
            EXPECT_EQ(next.value, reg * 0x0101);
        }
        EXPECT_LE(failed, 1);
        StopDrive();
    }
}

// A read that a late reply made fail, then a bit field written by reading its register, changing the
// field and writing the register back: the late reply must not stand in for the register.
TEST_F(Faults, ABitFieldWrittenAfterALateReplyChangesOnlyItsField) {
    StartDrive({"--variant", "9", "--fault", "1:late:350"}, 200);
    EXPECT_EQ(Read(1005).outcome, kNoReply);
    const int written = Write(3160, 2);
    EXPECT_TRUE(written == kSuccess || written == kCheckError || written == kNoReply) << written;
    const auto reg69 = Read(1069);
    ASSERT_EQ(reg69.outcome, kSuccess);
    // Register 69 starts as 0x4545; field 3160 is its two lowest bits.
    EXPECT_EQ(reg69.value, written == kSuccess ? 0x4546 : 0x4545);
    EXPECT_EQ(Read(1005).value, 0x0505);
}

// A drive that handles one request at a time answers the requests queued behind a late reply in order,
// each a think time after the reply before. The late reply comes in the time of the next read, and the
// reply to that read behind it: no read may ever give the reply of the one before as its value, and a
// bit field written afterwards keeps the rest of its register. Which reads fail, and how, depends on when
// the virtual drive's paced bytes are written, which a loaded machine stretches (the rules themselves are
// judged in virtual time: FrameReceiverTest and the model check); the line must come back in step.
TEST_F(Faults, ADriveThatAnswersQueuedRequestsAfterAThinkTimeNeverShiftsTheReplies) {
    const struct {
        const char* think;
        const char* late; // from the first read's request, against a timeout of 300 ms
    } cases[] = {{"3", "570"}, {"20", "590"}, {"40", "590"}, {"20", "750"}, {"40", "900"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("think ") + c.think + " ms, late " + c.late + " ms");
        StartDrive(
            {"--variant", "9", "--pace", "--think", c.think, "--fault", std::string("1:late:") + c.late},
            kTimeout);
        EXPECT_EQ(Read(1005).outcome, kNoReply);
        int lastFailed = -1;
        const int registers[] = {20, 21, 22, 23, 24, 27, 28, 29, 30, 32, 33, 34};
        for (int i = 0; i < static_cast<int>(std::size(registers)); ++i) {
            const int reg = registers[i];
            SCOPED_TRACE("register " + std::to_string(reg));
            const auto next = Read(1000 + reg);
            if (next.outcome != kSuccess) {
                EXPECT_TRUE(next.outcome == kNoReply || next.outcome == kCheckError) << next.outcome;
                lastFailed = i;
                continue;
            }
            EXPECT_EQ(next.value, reg * 0x0101) << "the reply of another read";
        }
        // Back in step well before the end: the late reply and the replies queued behind it are gone.
        EXPECT_LT(lastFailed, static_cast<int>(std::size(registers)) - 4);
        // Register 104 holds 0x6868; field 3110 is the two lowest bits of its low byte.
        ASSERT_EQ(Write(3110, 3), kSuccess);
        const auto reg104 = Read(1104);
        ASSERT_EQ(reg104.outcome, kSuccess);
        EXPECT_EQ(reg104.value, 0x686B);
        StopDrive();
    }
}

TEST_F(Faults, AFaultInsideAMultiFrameReadStopsItAndTheNextReadStartsClean) {
    // Frame 2 is the second half of the counter.
    StartDrive({"--variant", "9", "--fault", "2:no-reply", "--fault", "4:bad-check"}, kTimeout);
    EXPECT_EQ(Read(3150).outcome, kNoReply);
    const auto counter = Read(3150); // frames 3 and 4
    EXPECT_EQ(counter.outcome, kCheckError);
    const auto again = Read(3150);
    EXPECT_EQ(again.outcome, kSuccess);
    EXPECT_EQ(again.value, 0x0002A3F1);
}

} // namespace
