// A port service whose line ends in the virtual drive's model, in the same process: every request put is
// answered at once. It takes the line time out of the measurements, leaving the cost of the library's own
// work per exchange.
#pragma once

#include "platform/com.h"
#include "port/IPortService.h"
#include "sim/VirtualDrive.h"

#include <cstdint>
#include <vector>

namespace bench {

class DriveInMemory : public IPortService, public IClassFactory {
public:
    explicit DriveInMemory(const qvtsim::DriveOptions& options);

    // IUnknown: the object lives as long as the benchmark; the counts are not used.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IDispatch: not used by the library.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IPortService
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Lock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE Put(const BYTE* buffer, ULONG length) override;

    // IClassFactory: hands out this one instance.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    qvtsim::VirtualDrive drive_;
    std::vector<std::uint8_t> pending_; // what the drive has sent and the library not yet read
};

} // namespace bench
