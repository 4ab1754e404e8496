#include "module/ProtocolList.h"

#include "link/IDeviceLink.h"
#include "link/QvtLink.h"
#include "platform/Registry.h"
#include "platform/Text.h"

#include <cstdio>
#include <string>

namespace {

std::string SlotValueName(const char* form) {
    char name[32];
    std::snprintf(name, sizeof name, form, kProtocolSlot);
    return name;
}

} // namespace

HRESULT UpdateProtocolList(bool add) {
    try {
        const std::string names[] = {SlotValueName("ProtDesc%d"), SlotValueName("ProtName%d"),
                                     SlotValueName("ProtIntf%d")};
        platform::RegistryKey key;
        if (!add) {
            if (!key.Open(platform::Hive::LocalMachine, kProtocolListKey, true)) return S_OK;
            for (const std::string& name : names)
                key.DeleteValue(name);
            return S_OK;
        }
        if (!key.Open(platform::Hive::LocalMachine, kProtocolListKey, true) &&
            !key.Create(platform::Hive::LocalMachine, kProtocolListKey))
            return E_FAIL;
        const std::string data[] = {kProtocolDescription, QvtLink::kProtocolName,
                                    platform::WideToAnsi(kQvtProgId)};
        for (int i = 0; i < 3; ++i)
            if (!key.WriteString(names[i], data[i])) return E_FAIL;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
