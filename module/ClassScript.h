// The registration script of the class Qvt (QvtDevice.rgs), with "%MODULE%" where the module's path goes.
// Unregistration keeps CLSID itself; the class's own key goes with everything under it, and registration
// clears it first, so that registering again leaves nothing of an earlier registration behind. The Windows
// module reads it from its resource "REGISTRY" 101; elsewhere it is compiled in from the same file.
#pragma once

#include <string_view>

// Empty when the script cannot be found: registration then fails with E_UNEXPECTED.
std::string_view ClassScript();
