// qvt's RunGateway: loads the gateway's module and runs the gateway there. The module is the installed
// one beside the object's modules, found from the library qvt runs on, as qvt register finds those; a qvt
// of the build tree, with nothing installed there, loads the build's module.
#include "gateway/Gateway.h"

#include "platform/Files.h"
#include "platform/LoadedModule.h"
#include "platform/ModulePath.h"

#include <qvtdevice/Drive.h>

#include <cstdio>

namespace gateway {

namespace {

constexpr int kExitNotLoaded = 5;

std::string GatewayModuleFile() {
    const std::string library = platform::ModulePathOf(reinterpret_cast<const void*>(&qvtdevice::Version));
    std::string file = platform::FolderOf(library);
    if (!file.empty()) file += std::string(QVT_MODULES_FROM_LIBRARY) + "/" + QVT_GATEWAY_MODULE_NAME;
#ifdef QVT_BUILD_GATEWAY_MODULE
    if (platform::ReadOnlyFile installed; file.empty() || !installed.Open(file.c_str()))
        file = QVT_BUILD_GATEWAY_MODULE;
#endif
    return file;
}

} // namespace

int RunGateway(const ServeOptions& options) {
    const std::string file = GatewayModuleFile();
    std::string why = "cannot tell where libqvtdrive is installed";
    const auto entry =
        file.empty()
            ? nullptr
            : reinterpret_cast<GatewayEntry>(platform::LoadModuleFunction(file, kGatewayEntryName, why));
    if (entry == nullptr) {
        std::fprintf(stderr, "qvt serve: %s\n", why.c_str());
        return kExitNotLoaded;
    }
    return entry(&options);
}

} // namespace gateway
