#include "platform/posix/RegistryFile.h"

#include "platform/posix/FileTrust.h"
#include "platform/posix/RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {

TrustedRead ReadTrustedString(Hive hive, const std::string& path, const std::string& name, std::string& value,
                              std::size_t bufferBytes, std::string& reason) {
    if (!RegistryText::ValidKeyPath(path)) return TrustedRead::Missing;
    const auto file = RegistryFilePath();
    if (!file) return TrustedRead::Missing;
    struct Descriptor {
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
        int fd;
    } opened{::open(file->c_str(), O_RDONLY | O_CLOEXEC)};
    if (opened.fd < 0) return TrustedRead::Missing; // as for every reader: no file is an empty registry
    // The descriptor's own file: a rename over the path after this changes nothing of what is read.
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) return TrustedRead::Missing;
    reason = UntrustedBecause(status, "the registry file " + *file);
    if (!reason.empty()) return TrustedRead::Refused;
    std::string bytes;
    if (!ReadAll(opened.fd, bytes)) return TrustedRead::Missing;
    return RegistryText::Parse(bytes).ReadString(hive, path, name, value, bufferBytes) ? TrustedRead::Read
                                                                                       : TrustedRead::Missing;
}

} // namespace platform::detail
