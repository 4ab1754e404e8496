// Creating a COM object by the programmatic identifier of its class. A process-local table of class
// factories is asked first, on every system, so that a test can put a class of its own behind a ProgID.
// Then Windows asks its COM runtime; elsewhere the registry names the class identifier
// (HKEY_CLASSES_ROOT\<ProgID>\CLSID) and the module that serves it (CLSID\{...}\InprocServer32), which is
// loaded once for the life of the process and asked for the class through DllGetClassObject. Whoever can
// change the registry file or the module decides what code runs here, so both are used only when they
// belong to this user or to root and no one else may write them, nor replace the module in its folder.
#pragma once

#include "platform/com.h"

namespace platform {

// out receives the object's iid interface, or null on failure. Unknown ProgID: CO_E_CLASSSTRING; no module
// for the class: REGDB_E_CLASSNOTREG; module not loadable: CO_E_DLLNOTFOUND; module without
// DllGetClassObject: CO_E_ERRORINDLL; registry file or module not to be trusted: E_ACCESSDENIED, and
// nothing is loaded; otherwise the result of the class factory.
HRESULT CreateInstanceByProgId(const char16_t* progId, REFIID iid, void** out);

// Why the last CreateInstanceByProgId on this thread failed, in a short text naming the file at fault and
// what is wrong with it; empty after a success. Windows keeps its own reasons: always empty there. The text
// stays valid until the thread's next CreateInstanceByProgId.
const char* LastCreationFailure();

// The table holds its own reference to the factory until it is unregistered. Registering a ProgID again
// replaces the earlier factory. ProgIDs compare without regard to ASCII case, as in the registry.
void RegisterInProcessFactory(const char16_t* progId, IClassFactory* factory);
void UnregisterInProcessFactory(const char16_t* progId);

} // namespace platform
