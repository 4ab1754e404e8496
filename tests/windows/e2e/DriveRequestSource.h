// The drive source under Wine: the port service was registered in the prefix with regsvr32 before the program
// started, and the drive runs on the Linux side, where the driver script (tests/windows/run-e2e) starts
// qvt-sim on request. A request and its reply are small text files in a folder the script names in
// QVT_E2E_EXCHANGE; each is written under another name and renamed, so neither side reads half a file.
#pragma once

#include "DriveSource.h"

#include <filesystem>

namespace e2e {

class DriveRequestSource final : public DriveSource {
public:
    ~DriveRequestSource() override;

    bool PrepareHost(std::string& error) override;
    bool StartDrive(const std::vector<std::string>& options, DriveLink link, std::string& endpoint,
                    std::string& error) override;
    void StopDrive() override;

private:
    // Sends the request's lines and waits a bounded time for the reply's: "ok" and its result, or
    // "error" and the reason.
    bool Exchange(const std::vector<std::string>& request, std::string& result, std::string& error);

    std::filesystem::path folder_;
    bool driveRunning_ = false;
};

} // namespace e2e
