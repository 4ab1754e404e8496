// A pseudo-terminal with nobody on its other side: every read ends in no reply.
#include "DriveFixture.h"
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "support/posix/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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
    return "tcp://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
}

// A serial server that answers every client with the same bytes at once and then listens until it leaves:
// what a server says to the opening offers and settings, whatever the client sent.
class CannedSerialServer {
public:
    explicit CannedSerialServer(std::vector<std::uint8_t> answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CannedSerialServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string Endpoint() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    void Serve() {
        while (!stopping_) {
            pollfd watched{listener_, POLLIN, 0};
            if (::poll(&watched, 1, 20) != 1) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            for (std::uint8_t discard[64]; !stopping_;) {
                pollfd heard{client, POLLIN, 0};
                if (::poll(&heard, 1, 20) == 1 && ::recv(client, discard, sizeof discard, 0) <= 0) break;
            }
            ::close(client);
        }
    }

    std::vector<std::uint8_t> answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Binary both ways, the com port option taken, every setting kept but parity, which is none (a server
// that reads back what its device kept, in front of a line without parity).
const std::vector<std::uint8_t> kNoParityServer = {
    0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C,                   // DO, WILL binary; DO com port
    0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,             // 9600 baud
    0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x67, 0x01, // 8 data bits, no parity
    0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x68, 0x01, 0xFF, 0xF0,                   // 1 stop bit
    0xFF, 0xFA, 0x2C, 0x69, 0x01, 0xFF, 0xF0,                               // no flow control
    0xFF, 0xFA, 0x2C, 0x70, 0x03, 0xFF, 0xF0};                              // purged
// A telnet server that does not speak the com port option.
const std::vector<std::uint8_t> kPlainTelnetServer = {0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFE, 0x2C};

TEST_F(LineWithoutDrive, ASerialServerIsJudgedByWhatItAnswers) {
    CannedSerialServer noParity(kNoParityServer), plainTelnet(kPlainTelnetServer);
    const std::string refusing = "rfc2217://" + RefusingEndpoint().substr(6);
    const struct {
        std::string endpoint;
        bool opens;
        std::string why;
    } cases[] = {
        {noParity.Endpoint(), false,
         ": the serial server's device does not keep 9600 8E1 (a server that reports no parity, such as one "
         "in front of a pseudo-terminal, is taken with ;parity=any)"},
        {noParity.Endpoint() + ";parity=any", true, ""},
        {plainTelnet.Endpoint(), false,
         ": not an RFC 2217 serial server (it refused or did not answer binary mode or the com port option)"},
        {refusing, false, ": connection refused or no answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        testsupport::ScopedEnv mapping("QVT_PORT_COM3", c.endpoint.c_str());
        platform::ClearErrorInfo();
        EXPECT_EQ(port_.open(e2e::kLineDefinition), c.opens ? 1 : 0);
        port_.close();
        if (c.opens) continue;
        const std::string where = c.endpoint.substr(0, c.endpoint.find(';'));
        EXPECT_EQ(platform::WideToAnsi(platform::TakeErrorDescription()), "COM3 -> " + where + c.why);
    }
    // An endpoint the port service cannot read names the kinds it takes.
    testsupport::ScopedEnv mapping("QVT_PORT_COM3", "rfc2217://127.0.0.1:2217;parity=odd");
    platform::ClearErrorInfo();
    EXPECT_EQ(port_.open(e2e::kLineDefinition), 0);
    EXPECT_NE(platform::WideToAnsi(platform::TakeErrorDescription()).find("rfc2217://host:port"),
              std::string::npos);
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
