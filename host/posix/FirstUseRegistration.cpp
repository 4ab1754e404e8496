#include "host/posix/FirstUseRegistration.h"

#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "platform/Registry.h"
#include "platform/ServerRegistration.h"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

// The build names the modules and where they are installed, relative to this library.
#ifndef QVT_MODULES_FROM_LIBRARY
#define QVT_MODULES_FROM_LIBRARY "qvtdevice"
#endif
#ifndef QVT_DEVICE_MODULE_NAME
#define QVT_DEVICE_MODULE_NAME "libqvtdevice.so"
#endif
#ifndef QVT_PORTSERVICE_MODULE_NAME
#define QVT_PORTSERVICE_MODULE_NAME "libqvtportservice.so"
#endif

namespace qvtdevice {

namespace {

constexpr const char* kObjectProgId = "QvtDevice.Qvt.1";
constexpr const char* kPortServiceProgId = "Linewarden.Linewarden.1";

// The ProgID leads to a class whose registered module file exists: a registration left behind by a
// removed build or prefix does not count.
bool Served(const std::string& progId) {
    platform::RegistryKey key;
    std::string classId, module;
    if (!key.Open(platform::Hive::ClassesRoot, progId + "\\CLSID") || !key.ReadString("", classId))
        return false;
    platform::RegistryKey server;
    if (!server.Open(platform::Hive::ClassesRoot, "CLSID\\" + classId + "\\InprocServer32") ||
        !server.ReadString("", module) || module.empty())
        return false;
    struct stat status {};
    return ::stat(module.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool Exists(const std::string& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0;
}

// The modules installed beside this library; a library of the build tree has none there, and registers the
// build's own modules instead.
std::vector<std::string> ModulesToRegister(const std::string& folder) {
    // The port service first, in the order of a registration by hand.
    std::vector<std::string> modules = {folder + QVT_PORTSERVICE_MODULE_NAME,
                                        folder + QVT_DEVICE_MODULE_NAME};
#if defined(QVT_BUILD_PORTSERVICE_MODULE) && defined(QVT_BUILD_DEVICE_MODULE)
    if (!Exists(modules[0]) && !Exists(modules[1]))
        modules = {QVT_BUILD_PORTSERVICE_MODULE, QVT_BUILD_DEVICE_MODULE};
#endif
    return modules;
}

bool RegisterInstalledModules(std::string& why) {
    const std::string library = platform::ModulePathOf(reinterpret_cast<const void*>(&EnsureRegistered));
    if (library.empty()) {
        why = "cannot tell where libqvtdrive is installed, so its modules are not found; register them with "
              "qvt register";
        return false;
    }
    const std::string folder = platform::FolderOf(library) + QVT_MODULES_FROM_LIBRARY + "/";
    const std::vector<std::string> modules = ModulesToRegister(folder);
    for (const std::string& module : modules) {
        std::string failure;
        if (FAILED(platform::RegisterServerModule(module, failure))) {
            why = "the modules are not registered (QVT_REGISTRY or ~/.config/qvtdevice/registry.reg), and "
                  "registering them failed: " +
                  failure + "; register them with qvt register (or regsvr MODULE for each module)";
            return false;
        }
    }
    if (!Served(kObjectProgId) || !Served(kPortServiceProgId)) {
        why = "the modules " + modules[0] + " and " + modules[1] +
              " were registered, but the registry file does not name them";
        return false;
    }
    return true;
}

} // namespace

bool EnsureRegistered(std::string& why) {
    static std::mutex lock;
    static bool tried = false, registered = false;
    static std::string failure;
    const std::lock_guard<std::mutex> hold(lock);
    if (!tried) {
        tried = true;
        registered =
            (Served(kObjectProgId) && Served(kPortServiceProgId)) || RegisterInstalledModules(failure);
    }
    if (!registered) why = failure;
    return registered;
}

} // namespace qvtdevice
