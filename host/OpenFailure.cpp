#include "host/OpenFailure.h"

#include "host/HostSystem.h"
#include "host/LineHandOver.h"

namespace qvtdevice {

std::string OpenFailureReason(const std::string& endpoint) {
    if (std::string problem = PortServiceProblem(); !problem.empty()) return problem;
    const std::string device = ExplainDeviceFailure(endpoint);
    return device.empty() ? "the port service could not open it" : device;
}

} // namespace qvtdevice
