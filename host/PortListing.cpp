// qvtdevice::Ports: the system's serial ports, each with the COM name that reaches it.
#include "host/EndpointSettings.h"
#include "host/HostSystem.h"
#include "host/Outcomes.h"
#include "platform/Environment.h"
#include "qvtdevice/Drive.h"

#include <algorithm>

namespace qvtdevice {

Result<std::vector<SerialPort>> Ports() {
    Result<std::vector<SerialPort>> listed;
    std::string why;
    if (!ListSerialPorts(listed.value, why)) {
        SetOutcome(listed, Failure(Outcome::Invalid, "cannot list the serial ports: " + why));
        return listed;
    }
    // The COM number that reaches each device: a QVT_PORT_COMn mapping, by its tty or a stable name, or the
    // system's own.
    for (SerialPort& port : listed.value) {
        for (int com = 1; com <= 255 && port.com.empty(); ++com) {
            const std::string variable = "QVT_PORT_COM" + std::to_string(com);
            const auto mapped = platform::GetEnv(variable.c_str());
            if (!mapped) continue;
            const std::string where = EndpointSettings::Where(*mapped);
            if (where != port.device &&
                std::find(port.stableNames.begin(), port.stableNames.end(), where) == port.stableNames.end())
                continue;
            port.com = "COM" + std::to_string(com);
            if (where.size() < mapped->size()) port.options = mapped->substr(where.size() + 1);
        }
        for (int com = 1; com <= 255 && port.com.empty(); ++com)
            if (SystemDeviceFor(com) == port.device) port.com = "COM" + std::to_string(com);
    }
    return listed;
}

} // namespace qvtdevice
