// A pseudo-terminal with nobody on its other side: every read ends in no reply.
#include "DriveFixture.h"
#include "platform/ErrorInfo.h"
#include "platform/Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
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

// A TCP port on this machine that nobody listens on.
std::string RefusingEndpoint() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// The port service, loaded as a host loads it, tells why the line did not open; the caller finds the text
// in the thread's error information.
TEST_F(LineWithoutDrive, AnOpenThatFailsSaysWhyAndNamesTheEndpoint) {
    int master = -1, slave = -1;
    char held[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, held, nullptr, nullptr), 0);
    ASSERT_EQ(::flock(slave, LOCK_EX | LOCK_NB), 0); // another program holds the line
    const std::string refusing = RefusingEndpoint();
    const struct {
        std::string endpoint;
        std::string why;
    } cases[] = {
        {"/dev/qvt-no-such-device", ": no such device"},
        {held, ": the line is held by another program"},
        {refusing, ": connection refused or no answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        testsupport::ScopedEnv mapping("QVT_PORT_COM3", c.endpoint.c_str());
        platform::ClearErrorInfo();
        EXPECT_EQ(port_.open(e2e::kLineDefinition), 0);
        EXPECT_EQ(platform::WideToAnsi(platform::TakeErrorDescription()), "COM3 -> " + c.endpoint + c.why);
    }
    ::close(master);
    ::close(slave);
}

} // namespace
