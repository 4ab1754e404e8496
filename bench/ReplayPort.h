// A port service that only copies a reply fixed beforehand: Put takes the request and does nothing, GetFrame
// and Get copy the reply. With it, what an exchange costs is the library's own work and nothing else: no
// drive model, no line, no allocation.
#pragma once

#include "platform/UnservedDispatch.h"
#include "platform/com.h"
#include "port/IPortFrames.h"
#include "port/IPortService.h"

#include <cstdint>

namespace bench {

class ReplayPort final : public platform::UnservedDispatch<IPortService>,
                         public IPortFrames,
                         public IClassFactory {
public:
    // The reply handed back to every request.
    explicit ReplayPort(const std::uint8_t (&reply)[4]);

    // IUnknown: the object lives as long as the benchmark; the counts are not used.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IDispatch: not used by the library.

    // IPortService
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Lock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE Put(const BYTE*, ULONG) override { return S_OK; }

    // IPortFrames
    HRESULT STDMETHODCALLTYPE GetFrame(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE RejectFrame() override { return S_OK; }

    // IClassFactory: hands out this one instance.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::uint8_t reply_[4];
};

} // namespace bench
