#include "platform/TypeLibrary.h"

namespace platform {

HRESULT RegisterTypeLibrary(const std::string&) {
    return S_OK;
}

HRESULT UnregisterTypeLibrary(const std::string&) {
    return S_OK;
}

} // namespace platform
