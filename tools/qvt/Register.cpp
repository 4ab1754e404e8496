#include "tools/qvt/Register.h"

#include "tools/qvt/Host.h"

#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "platform/ServerRegistration.h"
#include "qvtdevice/Drive.h"

#include <cstdio>
#include <string>
#include <vector>

// The build (cmake/Install.cmake) names the modules and where they are installed, relative to libqvtdrive:
// QVT_MODULES_FROM_LIBRARY, QVT_DEVICE_MODULE_NAME and QVT_PORTSERVICE_MODULE_NAME.

namespace qvt {

int RegisterCommand() {
    // The modules installed with the library qvt runs on, the same ones that its first use registers.
    const std::string library = platform::ModulePathOf(reinterpret_cast<const void*>(&qvtdevice::Version));
    if (library.empty()) {
        std::fprintf(stderr, "qvt register: cannot tell where libqvtdrive is installed\n");
        return kExitNotOpened;
    }
    std::string folder = platform::FolderOf(library);
    if (folder.empty()) {
        std::fprintf(stderr, "qvt register: %s is not a full path\n", library.c_str());
        return kExitNotOpened;
    }
    // The relative part is written with slashes; the system's separator ends the library's folder.
    const char separator = folder.back();
    for (const char c : std::string(QVT_MODULES_FROM_LIBRARY) + "/")
        folder += c == '/' ? separator : c;
    std::vector<std::string> modules = {folder + QVT_PORTSERVICE_MODULE_NAME,
                                        folder + QVT_DEVICE_MODULE_NAME};
#if defined(QVT_BUILD_PORTSERVICE_MODULE) && defined(QVT_BUILD_DEVICE_MODULE)
    // A qvt of the build tree has nothing installed beside its library: it registers the build's modules.
    if (platform::ReadOnlyFile installed; !installed.Open(modules[0].c_str()))
        modules = {QVT_BUILD_PORTSERVICE_MODULE, QVT_BUILD_DEVICE_MODULE};
#endif
    for (const std::string& module : modules) {
        std::string why;
        if (FAILED(platform::RegisterServerModule(module, why))) {
            std::fprintf(stderr, "qvt register: %s\n", why.c_str());
            return kExitNotOpened;
        }
        std::printf("registered %s\n", module.c_str());
    }
    return kExitSuccess;
}

} // namespace qvt
