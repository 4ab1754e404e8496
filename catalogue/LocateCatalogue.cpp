#include "catalogue/ErrorCatalogue.h"

#include "platform/Files.h"
#include "platform/Registry.h"

#include <new>

namespace {

constexpr const char* kCatalogueFileName = "QVT.ERR";
// Room for the registered server path with its terminating zero; a longer path does not read at all.
constexpr std::size_t kServerPathBuffer = 520;

} // namespace

std::string LocateCatalogue(const char* classIdText) {
    try {
        std::string folder;
        platform::RegistryKey classKey;
        if (classKey.Open(platform::Hive::ClassesRoot,
                          std::string("CLSID\\") + (classIdText ? classIdText : ""))) {
            platform::RegistryKey server;
            std::string serverPath;
            if (server.Open(classKey, "InprocServer32") &&
                server.ReadString("", serverPath, kServerPathBuffer)) {
                folder = platform::FolderOf(serverPath);
            }
        }
        return folder + kCatalogueFileName;
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}
