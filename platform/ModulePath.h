// The file of the loaded module (shared library, DLL or program) that holds a given address, as an
// absolute path. A component passes the address of something of its own to learn where it was loaded
// from, for instance to enter itself in the registry.
#pragma once

#include <string>

namespace platform {

// Empty when the address lies in no loaded module.
std::string ModulePathOf(const void* addressInModule);

} // namespace platform
