// The file of the loaded module (shared library, DLL or program) that holds a given address, as an
// absolute path. A component passes the address of something of its own to learn where it was loaded
// from, for instance to enter itself in the registry.
#pragma once

#include <string>

namespace platform {

// Empty when the address lies in no loaded module.
std::string ModulePathOf(const void* addressInModule);

// The short (8.3) form of an existing file's path, whose components hold no blanks: what the registry
// records for an in-process server. The path itself where the system has no short forms, or where it
// cannot make one.
std::string ShortPathOf(const std::string& path);

} // namespace platform
