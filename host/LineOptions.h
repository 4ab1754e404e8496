// The line's settings of OpenOptions: checked against what the port service takes, and carried to it as
// the endpoint's settings in its port map.
#pragma once

#include "host/EndpointSettings.h"
#include "qvtdevice/Drive.h"

#include <string>

namespace qvtdevice {

// Why the settings cannot be taken (a bound out of range, RS-485 delays without direction control);
// empty when they can.
std::string LineSettingsProblem(const OpenOptions& options);

// The settings that are set, by their names in the port map ("think", "lateness", "echo", ...).
EndpointSettings SettingsOf(const OpenOptions& options);

} // namespace qvtdevice
