// Where the test's drive comes from. On Linux the test starts qvt-sim itself and registers the port
// service in a scratch registry file; under Wine the port service is registered in the prefix beforehand
// and a driver script on the Linux side starts qvt-sim whenever the test asks for a drive.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace e2e {

enum class DriveLink { PseudoTerminal, Tcp };

class DriveSource {
public:
    virtual ~DriveSource() = default;

    // Makes the port service reachable by its ProgID for this test; false with the reason in error.
    virtual bool PrepareHost(std::string& error) = 0;
    // Starts a drive with qvt-sim's options (a drive started before is stopped first). endpoint receives
    // the text that COM3 is mapped to: a device the host opens, or "tcp://host:port".
    virtual bool StartDrive(const std::vector<std::string>& options, DriveLink link, std::string& endpoint,
                            std::string& error) = 0;
    virtual void StopDrive() = 0;
};

// The drive source of the system the test program is built for.
std::unique_ptr<DriveSource> MakeDriveSource();

} // namespace e2e
