#include "platform/Environment.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
    const DWORD needed = ::GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::vector<char> buffer(needed);
    const DWORD length = ::GetEnvironmentVariableA(name, buffer.data(), needed);
    if (length >= needed) return std::nullopt;
    return std::string(buffer.data(), length);
}

bool SetEnv(const char* name, const char* value) {
    // Keep the C runtime's copy in step with the process environment: both are read.
    if (_putenv_s(name, value == nullptr ? "" : value) != 0) return false;
    return ::SetEnvironmentVariableA(name, value) != 0;
}

} // namespace platform
