// The modules installed with the library, found from where the library itself was loaded, and their
// registration, as qvt register asks for it.
#include "qvtdevice/Drive.h"

#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "platform/ServerRegistration.h"

// The build (cmake/Install.cmake) names the modules and where they are installed, relative to this
// library: QVT_MODULES_FROM_LIBRARY, QVT_DEVICE_MODULE_NAME and QVT_PORTSERVICE_MODULE_NAME.

namespace qvtdevice {

namespace {

Result<std::string> FindInstalledModuleFolder() {
    Result<std::string> folder;
    const std::string library = platform::ModulePathOf(reinterpret_cast<const void*>(&Version));
    if (library.empty()) {
        folder.outcome = Outcome::NotOpened;
        folder.text = "cannot tell where libqvtdrive is installed";
        return folder;
    }
    folder.value = platform::FolderOf(library);
    if (folder.value.empty()) {
        folder.outcome = Outcome::NotOpened;
        folder.text = library + " is not a full path";
        return folder;
    }
    // The relative part is written with slashes; the system's separator ends the library's folder.
    const char separator = folder.value.back();
    for (const char c : std::string(QVT_MODULES_FROM_LIBRARY) + "/")
        folder.value += c == '/' ? separator : c;
    return folder;
}

} // namespace

std::string InstalledModuleFolder() {
    Result<std::string> folder = FindInstalledModuleFolder();
    return folder.ok() ? std::move(folder.value) : std::string();
}

Result<std::vector<std::string>> Register() {
    Result<std::vector<std::string>> registered;
    const Result<std::string> folder = FindInstalledModuleFolder();
    if (!folder.ok()) {
        static_cast<Result<>&>(registered) = folder;
        return registered;
    }
    std::vector<std::string> modules = {folder.value + QVT_PORTSERVICE_MODULE_NAME,
                                        folder.value + QVT_DEVICE_MODULE_NAME};
#if defined(QVT_BUILD_PORTSERVICE_MODULE) && defined(QVT_BUILD_DEVICE_MODULE)
    // A library of the build tree has nothing installed beside it: it registers the build's modules.
    if (platform::ReadOnlyFile installed; !installed.Open(modules[0].c_str()))
        modules = {QVT_BUILD_PORTSERVICE_MODULE, QVT_BUILD_DEVICE_MODULE};
#endif
    for (const std::string& module : modules) {
        std::string why;
        if (const HRESULT hr = platform::RegisterServerModule(module, why); FAILED(hr)) {
            static_cast<Result<>&>(registered) = {Outcome::NotOpened, why, static_cast<std::int32_t>(hr)};
            return registered;
        }
        registered.value.push_back(module);
    }
    return registered;
}

} // namespace qvtdevice
