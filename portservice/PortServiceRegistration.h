// The port service's entries in the registry (HKEY_CLASSES_ROOT):
//   Linewarden.Linewarden.1                (default) = "Serial port service"
//   Linewarden.Linewarden.1\CLSID          (default) = {84F002FC-...}
//   CLSID\{84F002FC-...}                   (default) = "Serial port service"
//   CLSID\{84F002FC-...}\ProgID            (default) = Linewarden.Linewarden.1
//   CLSID\{84F002FC-...}\InprocServer32    (default) = the module's path, ThreadingModel = Both
#pragma once

#include "platform/com.h"

#include <string>

namespace portservice {

class PortServiceRegistration {
public:
    static constexpr char kProgId[] = "Linewarden.Linewarden.1";
    static constexpr char kDescription[] = "Serial port service";

    // E_INVALIDARG for an empty path; E_FAIL when a key could not be written (what was written stays, and
    // Unregister removes it).
    static HRESULT Register(const std::string& modulePath);
    // Removes the class's keys, and the ProgID's when it still names this class (another component may
    // have taken the ProgID over since). Nothing to remove is not a failure.
    static HRESULT Unregister();
};

} // namespace portservice
