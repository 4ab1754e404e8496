#include "platform/posix/RegistryFile.h"

#include "platform/posix/FileTrust.h"
#include "platform/posix/RegistryStore.h"

namespace platform::detail {

TrustedRead ReadTrustedString(Hive hive, const std::string& path, const std::string& name, std::string& value,
                              std::size_t bufferBytes, std::string& reason) {
    if (!RegistryText::ValidKeyPath(path)) return TrustedRead::Missing;
    const auto file = RegistryFilePath();
    if (!file) return TrustedRead::Missing;
    // The status is the one of the descriptor the text was read from: a rename over the path in between
    // cannot swap the file judged for another.
    const auto copy = CurrentRegistryFile(*file);
    if (copy == nullptr) return TrustedRead::Missing; // as for every reader: no file is an empty registry
    reason = UntrustedBecause(copy->status, "the registry file " + *file);
    if (!reason.empty()) return TrustedRead::Refused;
    return copy->text.ReadString(hive, path, name, value, bufferBytes) ? TrustedRead::Read
                                                                       : TrustedRead::Missing;
}

} // namespace platform::detail
