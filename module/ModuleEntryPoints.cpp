// The module's four entry points for the system. Only these, SData and CComPort leave the module
// (exports.map on Linux; qvtdevice.def and the classes' export marks on Windows).
#include "module/ModuleRegistration.h"
#include "module/QvtClassFactory.h"
#include "platform/ModulePath.h"

namespace {

// Its address tells ModulePathOf which module to name.
const char moduleAnchor = 0;

// The short form, as the class registration records it.
std::string OwnPath() {
    try {
        const std::string path = platform::ModulePathOf(&moduleAnchor);
        return path.empty() ? path : platform::ShortPathOf(path);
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
