#include "platform/LoadedModule.h"

#include <windows.h>

namespace platform {

void* LoadModuleFunction(const std::string& file, const char* name, std::string& why) {
    HMODULE module = ::LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        why = "cannot load " + file + ": error " + std::to_string(::GetLastError());
        return nullptr;
    }
    void* function = reinterpret_cast<void*>(::GetProcAddress(module, name));
    if (function == nullptr) {
        ::FreeLibrary(module);
        why = file + " has no " + name;
    }
    return function;
}

} // namespace platform
