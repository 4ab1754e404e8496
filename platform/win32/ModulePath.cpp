#include "platform/ModulePath.h"

#include <windows.h>

namespace platform {

std::string ModulePathOf(const void* addressInModule) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(addressInModule), &module))
        return {};
    char path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path) return {};
    return std::string(path, length);
}

std::string ShortPathOf(const std::string& path) {
    char shortPath[MAX_PATH * 4];
    const DWORD length = ::GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) return path;
    return std::string(shortPath, length);
}

} // namespace platform
