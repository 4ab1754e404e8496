#include "module/ModuleRegistration.h"

#include "module/ClassScript.h"
#include "module/ProtocolList.h"
#include "module/RegistrationScript.h"
#include "platform/Registry.h"
#include "platform/TypeLibrary.h"

namespace {

HRESULT RegisterAll(const std::string& modulePath) {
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

} // namespace

// Each is one transaction: a registration killed half way leaves the registry as it was, never a class
// listed that cannot be created. A step that fails keeps what the steps before it wrote, as it would key
// by key, so the transaction is committed whatever the result.
HRESULT ModuleRegistration::Register(const std::string& modulePath) {
    if (modulePath.empty()) return E_INVALIDARG;
    platform::RegistryTransaction transaction;
    const HRESULT hr = RegisterAll(modulePath);
    if (!transaction.Commit() && SUCCEEDED(hr)) return E_FAIL;
    return hr;
}

HRESULT ModuleRegistration::Unregister(const std::string& modulePath) {
    platform::RegistryTransaction transaction;
    UpdateProtocolList(false);
    RegistrationScript::Run(ClassScript(), RegistrationScript::Mode::Unregister);
    platform::UnregisterTypeLibrary(modulePath);
    transaction.Commit();
    return S_OK;
}
