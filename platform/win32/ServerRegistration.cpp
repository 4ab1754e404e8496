#include "platform/ServerRegistration.h"

#include <windows.h>

#include <cstdio>

namespace platform {

HRESULT RegisterServerModule(const std::string& path, std::string& why) {
    // As regsvr32 loads it: the module's own folder is searched first for what it imports.
    HMODULE module = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        char code[16];
        std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(::GetLastError()));
        why = "cannot load " + path + ": system error " + code;
        return CO_E_DLLNOTFOUND;
    }
    using RegisterFunction = HRESULT(STDAPICALLTYPE*)();
    auto registerServer = reinterpret_cast<RegisterFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DllRegisterServer")));
    if (registerServer == nullptr) {
        ::FreeLibrary(module);
        why = path + " has no DllRegisterServer";
        return CO_E_ERRORINDLL;
    }
    const HRESULT hr = registerServer();
    ::FreeLibrary(module);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        why = "DllRegisterServer in " + path + " failed: " + code;
    }
    return hr;
}

} // namespace platform
