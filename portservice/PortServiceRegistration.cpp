#include "portservice/PortServiceRegistration.h"

#include "platform/GuidText.h"
#include "platform/Registry.h"
#include "portservice/PortServiceFactory.h"

namespace portservice {

namespace {

bool WriteDefault(const std::string& path, const std::string& value, const char* name = "",
                  const std::string& second = {}) {
    platform::RegistryKey key;
    if (!key.Create(platform::Hive::ClassesRoot, path) || !key.WriteString("", value)) return false;
    return second.empty() || key.WriteString(name, second);
}

} // namespace

HRESULT PortServiceRegistration::Register(const std::string& modulePath) {
    if (modulePath.empty()) return E_INVALIDARG;
    try {
        // One rewrite of the registry file: killed half way, the registration leaves it as it was.
        platform::RegistryTransaction transaction;
        const std::string classKey = "CLSID\\" + platform::GuidToText(kPortServiceClassId);
        const bool written =
            WriteDefault(kProgId, kDescription) &&
            WriteDefault(std::string(kProgId) + "\\CLSID", platform::GuidToText(kPortServiceClassId)) &&
            WriteDefault(classKey, kDescription) && WriteDefault(classKey + "\\ProgID", kProgId) &&
            WriteDefault(classKey + "\\InprocServer32", modulePath, "ThreadingModel", "Both");
        return transaction.Commit() && written ? S_OK : E_FAIL;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT PortServiceRegistration::Unregister() {
    try {
        platform::RegistryTransaction transaction;
        const std::string classText = platform::GuidToText(kPortServiceClassId);
        std::string registered;
        {
            platform::RegistryKey key;
            if (key.Open(platform::Hive::ClassesRoot, std::string(kProgId) + "\\CLSID"))
                key.ReadString("", registered);
        }
        GUID registeredClass{};
        if (platform::GuidFromText(registered, registeredClass) &&
            IsEqualGUID(registeredClass, kPortServiceClassId))
            platform::RegistryKey::DeleteTree(platform::Hive::ClassesRoot, kProgId);
        platform::RegistryKey::DeleteTree(platform::Hive::ClassesRoot, "CLSID\\" + classText);
        transaction.Commit();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace portservice
