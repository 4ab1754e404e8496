// A drive whose line went away (its pseudo-terminal closed, as when a USB adapter is unplugged) and came
// back under the same COM port: the operation after it is back opens the line again, without a new Init.
#include "DriveFixture.h"

namespace e2e {

namespace {

class Reconnect : public DriveOnLine {};

TEST_F(Reconnect, ALineThatCameBackUnderItsPortIsOpenedAgainAtTheNextOperation) {
    StartDrive({"--variant", "9"}, 300);
    EXPECT_EQ(Read(1005).value, 0x0505);
    driveSource_->StopDrive();
    EXPECT_EQ(Read(1005).outcome, QvtProtocol::kOutcomeNoReply);
    std::string endpoint, error;
    ASSERT_TRUE(driveSource_->StartDrive({"--variant", "9"}, DriveLink::PseudoTerminal, endpoint, error))
        << error;
    const auto again = Read(1021);
    EXPECT_EQ(again.outcome, QvtProtocol::kOutcomeSuccess);
    EXPECT_EQ(again.value, 0x1515);
}

} // namespace

} // namespace e2e
