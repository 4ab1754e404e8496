#include "SimDriveSource.h"

#include <cstdlib>

namespace e2e {

std::unique_ptr<DriveSource> MakeDriveSource() {
    return std::make_unique<SimDriveSource>();
}

bool SimDriveSource::PrepareHost(std::string& error) {
    const std::string registry = (scratch_.Path() / "registry.reg").string();
    registry_.emplace("QVT_REGISTRY", registry.c_str());
    const std::string command =
        std::string(QVT_REGSVR_PROGRAM) + " " + QVT_PORTSERVICE_MODULE + " >/dev/null";
    if (std::system(command.c_str()) == 0) return true;
    error = "failed: " + command;
    return false;
}

bool SimDriveSource::StartDrive(const std::vector<std::string>& options, DriveLink link,
                                std::string& endpoint, std::string& error) {
    std::vector<std::string> all = options;
    if (link == DriveLink::Tcp) all.insert(all.end(), {"--tcp", "0"});
    std::string firstLine;
    if (!drive_.Start(QVT_SIM_PROGRAM, all, firstLine, error)) return false;
    endpoint = link == DriveLink::Tcp ? "tcp://127.0.0.1:" + firstLine : firstLine;
    return true;
}

void SimDriveSource::StopDrive() {
    drive_.Stop();
}

} // namespace e2e
