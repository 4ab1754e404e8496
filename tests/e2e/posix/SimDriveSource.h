// The Linux drive source: the port service registered by the regsvr tool in a scratch registry file that
// lives as long as the test, and qvt-sim started by the test itself.
#pragma once

#include "DriveSource.h"
#include "support/TestSupport.h"
#include "support/posix/SimProcess.h"

#include <optional>

namespace e2e {

class SimDriveSource final : public DriveSource {
public:
    bool PrepareHost(std::string& error) override;
    bool StartDrive(const std::vector<std::string>& options, DriveLink link, std::string& endpoint,
                    std::string& error) override;
    void StopDrive() override;

private:
    testsupport::ScratchDir scratch_;
    std::optional<testsupport::ScopedEnv> registry_;
    testsupport::SimProcess drive_;
};

} // namespace e2e
