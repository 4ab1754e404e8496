#include "platform/LoadedModule.h"

#include <windows.h>

namespace platform {

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

bool LoadedModule::Load(const std::string& path, std::string& why) {
    // As regsvr32 loads it: the module's own folder is searched first for what it imports.
    handle_ = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle_ != nullptr) return true;
    why = "system error " + std::to_string(::GetLastError());
    return false;
}

void* LoadedModule::Function(const char* name) const {
    return handle_ == nullptr
               ? nullptr
               : reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace platform
