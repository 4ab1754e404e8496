#include "platform/posix/FileTrust.h"

#include <unistd.h>

namespace platform::detail {

std::string UntrustedBecause(const struct stat& status, const std::string& what) {
    if (!S_ISREG(status.st_mode)) return what + " is not a regular file";
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return what + " belongs to user " + std::to_string(status.st_uid) + ", neither this user nor root";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return what + " is writable by group or others";
    return {};
}

std::string UntrustedFolderBecause(const struct stat& status, const std::string& what) {
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0)
        return what + " is writable by others";
    return {};
}

} // namespace platform::detail
