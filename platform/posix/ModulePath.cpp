#include "platform/ModulePath.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace platform {

std::string ModulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (::dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0)
        return {};
    // The loader keeps the name it was given, which may be relative to a working folder since left.
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

std::string ShortPathOf(const std::string& path) {
    return path;
}

} // namespace platform
