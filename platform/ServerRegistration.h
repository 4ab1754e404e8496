// Entering an in-process server module in the registry, as regsvr32 does on Windows and regsvr on Linux:
// the module is loaded and its DllRegisterServer run. Hosts use it to register the installed modules.
#pragma once

#include "platform/com.h"

#include <string>

namespace platform {

// The module's own result, or CO_E_DLLNOTFOUND when it cannot be loaded and CO_E_ERRORINDLL when it has
// no DllRegisterServer. On failure why names the module and what went wrong.
HRESULT RegisterServerModule(const std::string& path, std::string& why);

} // namespace platform
