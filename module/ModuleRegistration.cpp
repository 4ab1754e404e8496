#include "module/ModuleRegistration.h"

#include "module/ClassScript.h"
#include "module/ProtocolList.h"
#include "module/RegistrationScript.h"
#include "platform/TypeLibrary.h"

HRESULT ModuleRegistration::Register(const std::string& modulePath) {
    if (modulePath.empty()) return E_INVALIDARG;
    HRESULT hr = UpdateProtocolList(true);
    if (FAILED(hr)) return hr;
    const std::string_view script = ClassScript();
    if (script.empty()) return E_UNEXPECTED;
    try {
        hr = RegistrationScript::Run(RegistrationScript::Expand(script, modulePath),
                                     RegistrationScript::Mode::Register);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    return platform::RegisterTypeLibrary(modulePath);
}

HRESULT ModuleRegistration::Unregister(const std::string& modulePath) {
    UpdateProtocolList(false);
    RegistrationScript::Run(ClassScript(), RegistrationScript::Mode::Unregister);
    platform::UnregisterTypeLibrary(modulePath);
    return S_OK;
}
