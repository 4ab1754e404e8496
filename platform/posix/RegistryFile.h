// What class creation reads from the registry file before it loads a module: the same keys and values
// that RegistryKey reads, but only from a file that FileTrust accepts, checked on the descriptor read.
#pragma once

#include "platform/Registry.h"

#include <cstddef>
#include <string>

namespace platform::detail {

enum class TrustedRead { Read, Missing, Refused };

// The string value name of the key path. Missing: no registry file, no such key or string value, or one
// that needs bufferBytes bytes or more. Refused: the file is not to be trusted, and reason says why. Reads
// the file as it is on disk, also while a transaction is open on the thread.
TrustedRead ReadTrustedString(Hive hive, const std::string& path, const std::string& name, std::string& value,
                              std::size_t bufferBytes, std::string& reason);

} // namespace platform::detail
