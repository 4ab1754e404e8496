// The drive behind a real serial server that sets its line on request: ser2net in front of the virtual
// drive's pseudo-terminal, reached as rfc2217://127.0.0.1:PORT, through the port service as a host
// loads it.
#include "DriveFixture.h"
#include "support/posix/SerialServerProcess.h"

namespace {

using e2e::DriveOnLine;

class DriveBehindSerialServer : public DriveOnLine {
protected:
    void StartBehindServer(const std::vector<std::string>& options) {
        std::string error;
        ASSERT_TRUE(driveSource_->StartDrive(options, e2e::DriveLink::PseudoTerminal, device_, error))
            << error;
        ASSERT_TRUE(server_.Start(QVT_SER2NET_PROGRAM, device_, files_.Path(), error)) << error;
        mapping_.emplace("QVT_PORT_COM3", server_.Endpoint().c_str());
        ASSERT_EQ(port_.open(e2e::kLineDefinition), 1)
            << "the port service did not open " << server_.Endpoint();
        engine_.ComPort = &port_;
        engine_.SetTimeout(1000);
    }
    // The same drive on its own line, without the server: what the server must carry unchanged.
    void ReopenDirect() {
        port_.close();
        server_.Kill();
        mapping_.emplace("QVT_PORT_COM3", device_.c_str());
        ASSERT_EQ(port_.open(e2e::kLineDefinition), 1);
    }

    std::string device_;
    testsupport::ScratchDir files_;
    testsupport::SerialServerProcess server_;
};

const std::vector<std::string> kDrive = {"--seed", "3", "--history-events", "E3:2C,01,C4:05,05"};

TEST_F(DriveBehindSerialServer, TheIdentificationTheHistoryAndAWriteOfEveryBitComeThrough) {
    ASSERT_NO_FATAL_FAILURE(StartBehindServer(kDrive));
    // The registers the identification reads, and another.
    const std::vector<int> numbers = {1010, 1001, 1005};
    std::vector<int> identification;
    for (const int number : numbers) {
        const ReadResult read = Read(number);
        ASSERT_EQ(read.outcome, QvtProtocol::kOutcomeSuccess) << number;
        identification.push_back(static_cast<int>(read.value));
    }
    std::vector<unsigned char> history;
    ASSERT_EQ(DownloadHistory(history), QvtProtocol::kOutcomeSuccess);
    // 0xFFFF goes out as a request and comes back as a reply that both hold the escape byte twice.
    ASSERT_EQ(Write(1020, 0xFFFF), QvtProtocol::kOutcomeSuccess);
    const ReadResult written = Read(1020);
    EXPECT_EQ(written.outcome, QvtProtocol::kOutcomeSuccess);
    EXPECT_EQ(written.value, 65535.0);

    ASSERT_NO_FATAL_FAILURE(ReopenDirect());
    for (std::size_t i = 0; i < identification.size(); ++i)
        EXPECT_EQ(Read(numbers[i]).value, identification[i]) << numbers[i];
    std::vector<unsigned char> direct;
    ASSERT_EQ(DownloadHistory(direct), QvtProtocol::kOutcomeSuccess);
    EXPECT_EQ(history, direct);
}

TEST_F(DriveBehindSerialServer, AServerThatWentAwayAndCameBackIsReconnected) {
    ASSERT_NO_FATAL_FAILURE(StartBehindServer(kDrive));
    const ReadResult before = Read(1005);
    ASSERT_EQ(before.outcome, QvtProtocol::kOutcomeSuccess);
    server_.Kill();
    // The line is found dead by the operation that uses it, and cannot be opened again while the server
    // is away: those fail.
    EXPECT_NE(Read(1005).outcome, QvtProtocol::kOutcomeSuccess);
    EXPECT_NE(Read(1005).outcome, QvtProtocol::kOutcomeSuccess);
    std::string error;
    ASSERT_TRUE(server_.Start(QVT_SER2NET_PROGRAM, device_, files_.Path(), error)) << error;
    // Back, the first operation opens the line again and sets its session up before its request.
    const ReadResult again = Read(1005);
    EXPECT_EQ(again.outcome, QvtProtocol::kOutcomeSuccess);
    EXPECT_EQ(again.value, before.value);
    ASSERT_EQ(Write(1020, 0xFFFF), QvtProtocol::kOutcomeSuccess);
    EXPECT_EQ(Read(1020).value, 65535.0);
}

} // namespace
