#include "platform/ServerRegistration.h"

#include "platform/LoadedModule.h"

#include <cstdio>

namespace platform {

HRESULT RegisterServerModule(const std::string& path, std::string& why) {
    LoadedModule module;
    std::string reason;
    if (!module.Load(path, reason)) {
        why = "cannot load " + path + ": " + reason;
        return CO_E_DLLNOTFOUND;
    }
    using RegisterFunction = HRESULT(STDAPICALLTYPE*)();
    const auto registerServer = reinterpret_cast<RegisterFunction>(module.Function("DllRegisterServer"));
    if (registerServer == nullptr) {
        why = path + " has no DllRegisterServer";
        return CO_E_ERRORINDLL;
    }
    const HRESULT hr = registerServer();
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        why = "DllRegisterServer in " + path + " failed: " + code;
    }
    return hr;
}

} // namespace platform
