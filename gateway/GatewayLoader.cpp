// qvt's RunGateway: loads the gateway's module and runs the gateway there. The module is the installed
// one beside the object's modules, found from the library qvt runs on, as qvt register finds those; a qvt
// of the build tree, with nothing installed there, loads the build's module.
#include "gateway/Gateway.h"

#include <qvtdevice/Drive.h>

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace gateway {

namespace {

constexpr int kExitNotLoaded = 5;

std::string GatewayModuleFile() {
    std::string file = qvtdevice::InstalledModuleFolder();
    if (!file.empty()) file += QVT_GATEWAY_MODULE_NAME;
#ifdef QVT_BUILD_GATEWAY_MODULE
    if (file.empty() || ::access(file.c_str(), R_OK) != 0) file = QVT_BUILD_GATEWAY_MODULE;
#endif
    return file;
}

// The entry of the module; null with why when the module cannot be loaded or has no entry. The module
// stays loaded for the life of the process.
GatewayEntry LoadEntry(const std::string& file, std::string& why) {
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = ::dlerror();
        why = "cannot load " + file + ": " + (error != nullptr ? error : "?");
        return nullptr;
    }
    void* entry = ::dlsym(module, kGatewayEntryName);
    if (entry == nullptr) {
        ::dlclose(module);
        why = file + " has no " + kGatewayEntryName;
    }
    return reinterpret_cast<GatewayEntry>(entry);
}

} // namespace

int RunGateway(const ServeOptions& options) {
    const std::string file = GatewayModuleFile();
    std::string why = "cannot tell where libqvtdrive is installed";
    const GatewayEntry entry = file.empty() ? nullptr : LoadEntry(file, why);
    if (entry == nullptr) {
        std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
        return kExitNotLoaded;
    }
    return entry(&options);
}

} // namespace gateway
