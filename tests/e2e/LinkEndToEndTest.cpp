// The line itself: reopened by the same host, and the same engine over a raw TCP serial server.
#include "DriveFixture.h"

namespace {

using e2e::DriveOnLine;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;

class Link : public DriveOnLine {};

TEST_F(Link, AHostThatClosesTheLineCanOpenItAgain) {
    // A host calls Init again on the same port: the line, already set to 9600 8E1 by the first open, must
    // open again (a pseudo-terminal that dropped the parity bit refuses a change of parity alone).
    StartDrive({"--variant", "9"});
    EXPECT_EQ(Read(1005).value, 0x0505);
    for (int reopen = 1; reopen <= 2; ++reopen) {
        SCOPED_TRACE(reopen);
        port_.close();
        ASSERT_EQ(port_.open(e2e::kLineDefinition), 1);
        EXPECT_EQ(Write(1040, 0x1000 + reopen), kSuccess);
        EXPECT_EQ(Read(1040).value, 0x1000 + reopen);
    }
}

TEST_F(Link, TheDriveServedOverTcpAnswersLikeOnASerialLine) {
    // Frames: 1-2 identification, 3 register 5, 4 the write, 5 the faulted read, 6 the read again.
    StartDrive({"--variant", "9", "--fault", "5:bad-check"}, 1000, DriveOnLine::Link::Tcp);
    const auto identification = Read(65000);
    EXPECT_EQ(identification.outcome, kSuccess);
    EXPECT_EQ(identification.value, 0x39545651);
    EXPECT_EQ(Read(1005).value, 0x0505);
    EXPECT_EQ(Write(1040, 0x1234), kSuccess);
    EXPECT_EQ(Read(1040).outcome, QvtProtocol::kOutcomeCheckError);
    const auto again = Read(1040);
    EXPECT_EQ(again.outcome, kSuccess);
    EXPECT_EQ(again.value, 0x1234);
    EXPECT_EQ(port_.lock(1000), 1);
    port_.unlock();
}

} // namespace
