// The in-process server's entry points. Only these four leave the module (exports.map, qvtportservice.def).
#include "platform/ModulePath.h"
#include "portservice/PortServiceFactory.h"
#include "portservice/PortServiceRegistration.h"

namespace {

// Its address tells ModulePathOf which module to name.
const char moduleAnchor = 0;

} // namespace

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    return portservice::PortServiceFactory::GetClassObject(classId, iid, object);
}

STDAPI DllCanUnloadNow() {
    return portservice::PortServiceFactory::CanUnloadNow();
}

STDAPI DllRegisterServer() {
    try {
        return portservice::PortServiceRegistration::Register(platform::ModulePathOf(&moduleAnchor));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllUnregisterServer() {
    return portservice::PortServiceRegistration::Unregister();
}
