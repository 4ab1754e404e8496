// A function of a module that a program loads only when it needs it, so that what the module links is
// loaded only by the commands that use it. The module stays loaded for the life of the process.
#pragma once

#include <string>

namespace platform {

// The address of the function called name in the module file; null when the module cannot be loaded or
// has no such function, with why.
void* LoadModuleFunction(const std::string& file, const char* name, std::string& why);

} // namespace platform
