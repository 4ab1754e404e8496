#include "portservice/PortServiceFactory.h"

#include "portservice/PortService.h"
#include "portservice/ServerLifetime.h"

#include <new>

namespace portservice {

PortServiceFactory& PortServiceFactory::Instance() {
    static PortServiceFactory factory;
    return factory;
}

HRESULT STDMETHODCALLTYPE PortServiceFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

ULONG STDMETHODCALLTYPE PortServiceFactory::AddRef() {
    return 2;
}
ULONG STDMETHODCALLTYPE PortServiceFactory::Release() {
    return 1;
}

HRESULT STDMETHODCALLTYPE PortServiceFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* service = new (std::nothrow) PortService;
    if (service == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = service->QueryInterface(iid, object);
    service->Release();
    return hr;
}

HRESULT STDMETHODCALLTYPE PortServiceFactory::LockServer(BOOL lock) {
    if (lock)
        ServerLifetime::Acquire();
    else
        ServerLifetime::Release();
    return S_OK;
}

HRESULT PortServiceFactory::GetClassObject(REFCLSID classId, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(classId, kPortServiceClassId)) return CLASS_E_CLASSNOTAVAILABLE;
    return Instance().QueryInterface(iid, object);
}

HRESULT PortServiceFactory::CanUnloadNow() {
    return ServerLifetime::InUse() ? S_FALSE : S_OK;
}

} // namespace portservice
