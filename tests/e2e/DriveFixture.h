// A drive on the line for one test: the port service reachable by its ProgID, the virtual drive started
// with the test's options, COM3 mapped to its pseudo-terminal (or TCP port), and the engine talking to it
// through CComPort exactly as the device link object does.
#pragma once

#include "DriveSource.h"
#include "data/SData.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

inline constexpr char kLineDefinition[] = "COM:3,9600,E,8,1";

class DriveOnLine : public ::testing::Test {
protected:
    using Link = DriveLink;

    void SetUp() override;
    void TearDown() override;

    // Starts the drive and opens the line to it; the test stops at a failure.
    void StartDrive(const std::vector<std::string>& options, unsigned short timeout = 1000,
                    Link link = Link::PseudoTerminal);
    void StopDrive();

    struct ReadResult {
        int outcome;
        double value;
    };
    // The value as the host's ParDWord reads it: the SData as a double (left at -1 when the read fails).
    ReadResult Read(int number);
    int Write(int number, std::uint32_t value);
    // The whole history buffer as the host fetches it: the slice at offset 0 with its end mark.
    int DownloadHistory(std::vector<unsigned char>& history);

    std::unique_ptr<DriveSource> driveSource_ = MakeDriveSource();
    std::optional<testsupport::ScopedEnv> mapping_;
    CComPort port_;
    QvtProtocol engine_;
};

} // namespace e2e
