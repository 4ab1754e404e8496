// The port service on a raw TCP serial server played by the test.
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "portservice/PortService.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using portservice::PortService;
using Bytes = std::vector<std::uint8_t>;

constexpr char16_t kCom5[] = u"COM:5,9600,E,8,1";

class TcpSerialServer : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener_, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
        socklen_t size = sizeof address;
        ASSERT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        endpoint_ = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        mapping_.emplace("QVT_PORT_COM5", endpoint_.c_str());
    }
    void TearDown() override {
        for (int client : clients_)
            ::close(client);
        if (listener_ >= 0) ::close(listener_);
    }

    static HRESULT OpenCom5(PortService& service) { return service.Open(platform::AsOleText(kCom5)); }

    int Accept() {
        pollfd watched{listener_, POLLIN, 0};
        if (::poll(&watched, 1, 2000) != 1) return -1;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client >= 0) clients_.push_back(client);
        return client;
    }

    static Bytes Receive(int client, std::size_t count) {
        Bytes bytes;
        while (bytes.size() < count) {
            pollfd watched{client, POLLIN, 0};
            if (::poll(&watched, 1, 2000) != 1) break;
            std::uint8_t buffer[64];
            const ssize_t got = ::recv(client, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (got <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    static void Send(int client, const Bytes& bytes) {
        ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    int listener_ = -1;
    std::vector<int> clients_;
    std::string endpoint_;
    std::optional<testsupport::ScopedEnv> mapping_;
};

TEST_F(TcpSerialServer, ExchangesExactFramesWithTheServer) {
    PortService service;
    ASSERT_EQ(OpenCom5(service), S_OK);
    const int client = Accept();
    ASSERT_GE(client, 0);
    const BYTE request[4] = {0x1A, 0x00, 0x00, 0x1A};
    ASSERT_EQ(service.Put(request, 4), S_OK);
    EXPECT_EQ(Receive(client, 4), (Bytes{0x1A, 0x00, 0x00, 0x1A}));
    Send(client, {0x00, 0x39, 0x30, 0x09});
    BYTE reply[4] = {};
    ASSERT_EQ(service.Get(reply, 4, 2000), S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x39, 0x30, 0x09}));
    EXPECT_EQ(service.Get(reply, 4, 1), PortService::kTimeout);
}

TEST_F(TcpSerialServer, ResetDropsWhatHasArrived) {
    PortService service;
    ASSERT_EQ(OpenCom5(service), S_OK);
    const int client = Accept();
    ASSERT_GE(client, 0);
    Send(client, {0x41, 0x00, 0x00, 0x41, 0x41});
    BYTE first = 0;
    ASSERT_EQ(service.Get(&first, 1, 2000), S_OK) << "the stale bytes have arrived";
    ASSERT_EQ(service.Reset(), S_OK);
    Send(client, {0x00, 0x01, 0x00, 0x01});
    BYTE reply[4] = {};
    ASSERT_EQ(service.Get(reply, 4, 2000), S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x01, 0x00, 0x01}));
}

TEST_F(TcpSerialServer, AServerThatHangsUpFailsTheLine) {
    PortService service;
    ASSERT_EQ(OpenCom5(service), S_OK);
    const int client = Accept();
    ASSERT_GE(client, 0);
    Send(client, {0x00, 0x34});
    ::shutdown(client, SHUT_RDWR);
    BYTE reply[4] = {};
    EXPECT_EQ(service.Get(reply, 4, 2000), PortService::kLineFailed);
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x00, 0x34}));
}

// A TCP serial server that restarts: the operation after the failure connects again, and while the server
// is away every operation fails at once instead of hanging.
TEST_F(TcpSerialServer, AServerThatRestartedIsConnectedAgainAtTheNextOperation) {
    PortService service;
    ASSERT_EQ(OpenCom5(service), S_OK);
    const int first = Accept();
    ASSERT_GE(first, 0);
    ::shutdown(first, SHUT_RDWR);
    const BYTE request[4] = {0x1A, 0x00, 0x00, 0x1A};
    BYTE reply[4] = {};
    service.Put(request, 4);
    EXPECT_EQ(service.GetFrame(reply, 4, 2000), PortService::kLineFailed);

    ASSERT_EQ(service.Reset(), S_OK) << "connected again";
    const int second = Accept();
    ASSERT_GE(second, 0);
    ASSERT_EQ(service.Put(request, 4), S_OK);
    EXPECT_EQ(Receive(second, 4), (Bytes{0x1A, 0x00, 0x00, 0x1A}));
    Send(second, {0x00, 0x39, 0x30, 0x09});
    ASSERT_EQ(service.GetFrame(reply, 4, 2000), S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x39, 0x30, 0x09}));

    // The server gone for good: no one listens any more.
    ::shutdown(second, SHUT_RDWR);
    ::close(listener_);
    listener_ = -1;
    service.Put(request, 4);
    EXPECT_EQ(service.GetFrame(reply, 4, 2000), PortService::kLineFailed);
    EXPECT_EQ(service.Reset(), PortService::kLineFailed);
    EXPECT_EQ(service.Put(request, 4), PortService::kLineFailed);
    EXPECT_EQ(service.GetFrame(reply, 4, 2000), PortService::kLineFailed);
}

TEST_F(TcpSerialServer, NoServerListeningFailsTheOpen) {
    ::close(listener_);
    listener_ = -1;
    PortService service;
    EXPECT_EQ(OpenCom5(service), PortService::kConnectFailed);
    const std::string why = platform::WideToAnsi(platform::TakeErrorDescription());
    EXPECT_THAT(why, testing::StartsWith("COM5 -> tcp://127.0.0.1:"));
    EXPECT_THAT(why, testing::EndsWith(": connection refused or no answer"));
}

TEST_F(TcpSerialServer, AHostNameThatDoesNotResolveIsNamedSo) {
    // Names under .invalid never resolve.
    testsupport::ScopedEnv mapping("QVT_PORT_COM5", "tcp://no-such-host.invalid:4001");
    PortService service;
    EXPECT_EQ(OpenCom5(service), PortService::kConnectFailed);
    EXPECT_EQ(platform::WideToAnsi(platform::TakeErrorDescription()),
              "COM5 -> tcp://no-such-host.invalid:4001: no such host");
}

TEST_F(TcpSerialServer, LockGivesOneInstanceTheLineUntilItUnlocksOrCloses) {
    PortService first, second;
    ASSERT_EQ(OpenCom5(first), S_OK);
    ASSERT_EQ(OpenCom5(second), S_OK);
    ASSERT_EQ(first.Lock(), S_OK);
    EXPECT_EQ(first.Lock(), S_OK) << "the holder may lock again";
    EXPECT_EQ(second.Lock(), PortService::kLineInUse);
    EXPECT_EQ(second.Unlock(), S_OK);
    EXPECT_EQ(second.Lock(), PortService::kLineInUse) << "unlocking by another instance frees nothing";
    ASSERT_EQ(first.Unlock(), S_OK);
    ASSERT_EQ(second.Lock(), S_OK);
    EXPECT_EQ(first.Lock(), PortService::kLineInUse);
    second.Close();
    EXPECT_EQ(first.Lock(), S_OK) << "closing releases the lock";
}

} // namespace
