// The process environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> GetEnv(const char* name);
// value null removes the variable.
bool SetEnv(const char* name, const char* value);

} // namespace platform
