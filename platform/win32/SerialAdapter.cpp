// Windows: a COM port has no stable names besides its own, and its driver's latency setting is kept in the
// device's own properties, which the system does not show here.
#include "platform/SerialAdapter.h"

namespace platform {

const DeviceRoots& ProcessDeviceRoots() {
    static const DeviceRoots roots;
    return roots;
}

SerialAdapter AdapterBehind(const std::string&, const DeviceRoots&) {
    return {};
}

std::vector<StableName> StableSerialNames(const DeviceRoots&) {
    return {};
}

} // namespace platform
