#include "tools/qvt/Register.h"

#include "tools/qvt/Host.h"

#include "qvtdevice/Drive.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qvt {

int RegisterCommand() {
    // The modules installed with the library qvt runs on, the same ones that its first use registers.
    const qvtdevice::Result<std::vector<std::string>> registered = qvtdevice::Register();
    for (const std::string& module : registered.value)
        std::printf("registered %s\n", module.c_str());
    if (!registered.ok()) {
        std::fprintf(stderr, "qvt register: %s\n", registered.text.c_str());
        return kExitNotOpened;
    }
    return kExitSuccess;
}

} // namespace qvt
