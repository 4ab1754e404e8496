// Creating a COM object by the programmatic identifier of its class. A process-local table of class
// factories is asked first, on every system, so that a test can put a class of its own behind a ProgID.
// Then Windows asks its COM runtime; elsewhere the registry names the class identifier
// (HKEY_CLASSES_ROOT\<ProgID>\CLSID) and the module that serves it (CLSID\{...}\InprocServer32), which is
// loaded once for the life of the process and asked for the class through DllGetClassObject.
#pragma once

#include "platform/com.h"

namespace platform {

// out receives the object's iid interface, or null on failure. Unknown ProgID: CO_E_CLASSSTRING; no module
// for the class: REGDB_E_CLASSNOTREG; module not loadable: CO_E_DLLNOTFOUND; module without
// DllGetClassObject: CO_E_ERRORINDLL; otherwise the result of the class factory.
HRESULT CreateInstanceByProgId(const char16_t* progId, REFIID iid, void** out);

// The table holds its own reference to the factory until it is unregistered. Registering a ProgID again
// replaces the earlier factory. ProgIDs compare without regard to ASCII case, as in the registry.
void RegisterInProcessFactory(const char16_t* progId, IClassFactory* factory);
void UnregisterInProcessFactory(const char16_t* progId);

} // namespace platform
