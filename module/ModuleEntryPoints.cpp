// The module's four entry points for the system. In the shared library only these, SData and CComPort
// leave the module (exports.map).
#include "module/ModuleRegistration.h"
#include "module/QvtClassFactory.h"
#include "platform/ModulePath.h"

namespace {

// Its address tells ModulePathOf which module to name.
const char moduleAnchor = 0;

std::string OwnPath() {
    try {
        return platform::ModulePathOf(&moduleAnchor);
    } catch (...) {
        return {};
    }
}

} // namespace

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    return QvtClassFactory::GetClassObject(classId, iid, object);
}

STDAPI DllCanUnloadNow() {
    return QvtClassFactory::CanUnloadNow();
}

STDAPI DllRegisterServer() {
    const std::string path = OwnPath();
    return path.empty() ? E_FAIL : ModuleRegistration::Register(path);
}

STDAPI DllUnregisterServer() {
    return ModuleRegistration::Unregister(OwnPath());
}
