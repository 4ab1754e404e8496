#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool SetEnv(const char* name, const char* value) {
    return (value == nullptr ? ::unsetenv(name) : ::setenv(name, value, 1)) == 0;
}

} // namespace platform
