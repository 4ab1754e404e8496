#include "portservice/HostLine.h"

namespace portservice {

HRESULT STDMETHODCALLTYPE HostLine::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IHostLine*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE HostLine::AddRef() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE HostLine::Release() {
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE HostLine::RaiseCancel() {
    // The flag first: a wait that wakes for the event finds it raised.
    raised_.store(true, std::memory_order_release);
    wake_.Set();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostLine::LowerCancel() {
    raised_.store(false, std::memory_order_release);
    wake_.Clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE HostLine::TakeLoss(ULONG* loss) {
    if (loss == nullptr) return E_POINTER;
    *loss = loss_.exchange(kLineNotLost, std::memory_order_acq_rel);
    return S_OK;
}

} // namespace portservice
