#include "portservice/PortServiceFactory.h"

#include "portservice/PortService.h"

#include <new>

namespace portservice {

HRESULT PortServiceClass::Create(IUnknown*, REFIID iid, void** object) {
    auto* service = new (std::nothrow) PortService;
    if (service == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = service->QueryInterface(iid, object);
    service->Release();
    return hr;
}

} // namespace portservice
