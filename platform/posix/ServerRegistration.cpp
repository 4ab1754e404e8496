#include "platform/ServerRegistration.h"

#include <dlfcn.h>

#include <cstdio>

namespace platform {

HRESULT RegisterServerModule(const std::string& path, std::string& why) {
    // A bare name would be looked up along the library path, not where the caller found it.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = ::dlerror();
        why = "cannot load " + path + ": " + (error != nullptr ? error : "?");
        return CO_E_DLLNOTFOUND;
    }
    using RegisterFunction = HRESULT (*)();
    auto registerServer = reinterpret_cast<RegisterFunction>(::dlsym(module, "DllRegisterServer"));
    if (registerServer == nullptr) {
        ::dlclose(module);
        why = path + " has no DllRegisterServer";
        return CO_E_ERRORINDLL;
    }
    const HRESULT hr = registerServer();
    ::dlclose(module);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        why = "DllRegisterServer in " + path + " failed: " + code;
    }
    return hr;
}

} // namespace platform
