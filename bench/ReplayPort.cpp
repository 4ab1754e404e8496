#include "bench/ReplayPort.h"

#include <cstring>

namespace bench {

ReplayPort::ReplayPort(const std::uint8_t (&reply)[4]) {
    std::memcpy(reply_, reply, sizeof reply_);
}

HRESULT ReplayPort::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IPortFrames) {
        *out = static_cast<IPortFrames*>(this);
    } else if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPortService) {
        *out = static_cast<IPortService*>(this);
    } else if (iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT ReplayPort::Get(BYTE* buffer, ULONG count, ULONG) {
    if (count > sizeof reply_) return E_FAIL;
    std::memcpy(buffer, reply_, count);
    return S_OK;
}

HRESULT ReplayPort::GetFrame(BYTE* buffer, ULONG count, ULONG timeout) {
    return Get(buffer, count, timeout);
}

HRESULT ReplayPort::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return QueryInterface(iid, out);
}

} // namespace bench
