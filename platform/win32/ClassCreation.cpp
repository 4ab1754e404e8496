#include "platform/ClassCreation.h"

#include "platform/InProcessFactories.h"

namespace platform {

HRESULT CreateInstanceByProgId(const char16_t* progId, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (progId == nullptr) return E_INVALIDARG;
    try {
        if (IClassFactory* factory = detail::InProcessFactories::Instance().Find(progId)) {
            const HRESULT hr = factory->CreateInstance(nullptr, iid, out);
            factory->Release();
            if (FAILED(hr)) *out = nullptr;
            return hr;
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    CLSID classId{};
    const HRESULT hr = ::CLSIDFromProgID(AsOleText(progId), &classId);
    if (FAILED(hr)) return hr;
    // Any kind of server the system offers: an in-process module, a handler, a local or a remote server.
    return ::CoCreateInstance(classId, nullptr, CLSCTX_ALL, iid, out);
}

const char* LastCreationFailure() {
    return "";
}

} // namespace platform
