// Registration of the type library that a module carries. On Windows the system's (the library is resource
// TYPELIB 1 of the module file); elsewhere there is no type library registry, so both record nothing and
// succeed.
#pragma once

#include "platform/com.h"

#include <string>

namespace platform {

// Registers the type library of the module at modulePath, with the module's folder as its help folder.
HRESULT RegisterTypeLibrary(const std::string& modulePath);
// Removes the registration by the identifier, version, locale and platform that the library itself states.
HRESULT UnregisterTypeLibrary(const std::string& modulePath);

} // namespace platform
