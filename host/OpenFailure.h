// Why a line did not open, when the object has nothing to say of it.
#pragma once

#include <string>

namespace qvtdevice {

// First whether there is a port service to open anything, then what the system tells of the device.
std::string OpenFailureReason(const std::string& endpoint);

} // namespace qvtdevice
