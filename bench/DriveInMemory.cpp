#include "bench/DriveInMemory.h"

#include <algorithm>
#include <cstring>

namespace bench {

DriveInMemory::DriveInMemory(const qvtsim::DriveOptions& options) : drive_(options, qvtsim::FaultPlan()) {
    pending_.reserve(64);
}

HRESULT DriveInMemory::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPortService) {
        *out = static_cast<IPortService*>(this);
    } else if (iid == IID_IClassFactory) {
        *out = static_cast<IClassFactory*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT DriveInMemory::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DriveInMemory::Reset() {
    pending_.clear();
    return S_OK;
}

HRESULT DriveInMemory::Get(BYTE* buffer, ULONG count, ULONG) {
    if (pending_.size() < count) return E_FAIL;
    std::memcpy(buffer, pending_.data(), count);
    pending_.erase(pending_.begin(), pending_.begin() + count);
    return S_OK;
}

HRESULT DriveInMemory::Put(const BYTE* buffer, ULONG length) {
    if (length != 4) return S_OK;
    qvtsim::Frame request;
    std::copy(buffer, buffer + 4, request.begin());
    const qvtsim::DriveResponse response = drive_.Take(request);
    pending_.insert(pending_.end(), response.bytes.begin(), response.bytes.end());
    return S_OK;
}

HRESULT DriveInMemory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return QueryInterface(iid, out);
}

} // namespace bench
