#include "DriveFixture.h"

#include <string>

namespace e2e {

void DriveOnLine::SetUp() {
    std::string error;
    ASSERT_TRUE(driveSource_->PrepareHost(error)) << error;
    // Every shared engine variable starts as a freshly loaded module has it.
    QvtProtocol::VariantA = 0;
    QvtProtocol::Variant9 = 0;
    QvtProtocol::HistoryCount = 0;
}

void DriveOnLine::TearDown() {
    StopDrive();
}

void DriveOnLine::StartDrive(const std::vector<std::string>& options, unsigned short timeout, Link link) {
    std::string endpoint, error;
    ASSERT_TRUE(driveSource_->StartDrive(options, link, endpoint, error)) << error;
    mapping_.emplace("QVT_PORT_COM3", endpoint.c_str());
    ASSERT_EQ(port_.open(kLineDefinition), 1) << "the port service did not open " << endpoint;
    engine_.ComPort = &port_;
    engine_.SetTimeout(timeout);
}

void DriveOnLine::StopDrive() {
    port_.close();
    driveSource_->StopDrive();
}

DriveOnLine::ReadResult DriveOnLine::Read(int number) {
    SData value;
    value.SetType(TD_DWORD);
    ReadResult result{engine_.ReadParameter(number, 0, &value), -1};
    if (result.outcome == QvtProtocol::kOutcomeSuccess) value.GetData(result.value);
    return result;
}

int DriveOnLine::Write(int number, std::uint32_t value) {
    SData data;
    data = static_cast<unsigned long>(value);
    return engine_.WriteParameter(number, 0, &data);
}

int DriveOnLine::DownloadHistory(std::vector<unsigned char>& history) {
    unsigned char request[8] = {};
    history.assign(QvtProtocol::kHistorySize + 1, 0);
    std::int32_t length = static_cast<std::int32_t>(history.size());
    return engine_.ExchangePacket(0, request, sizeof request, history.data(), &length);
}

} // namespace e2e
