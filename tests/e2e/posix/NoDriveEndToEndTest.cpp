// A pseudo-terminal with nobody on its other side: every read ends in no reply.
#include "DriveFixture.h"

#include <pty.h>
#include <unistd.h>

namespace {

using e2e::DriveOnLine;

class LineWithoutDrive : public DriveOnLine {};

TEST_F(LineWithoutDrive, GivesNoReplyEveryTime) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        testsupport::ScopedEnv mapping("QVT_PORT_COM3", name);
        ASSERT_EQ(port_.open(e2e::kLineDefinition), 1);
        engine_.ComPort = &port_;
        engine_.SetTimeout(200);
        for (const int number : {1005, 3150, 65000}) {
            SCOPED_TRACE(number);
            EXPECT_EQ(Read(number).outcome, QvtProtocol::kOutcomeNoReply);
        }
        port_.close();
    }
    ::close(master);
    ::close(slave);
}

} // namespace
