// The class factory of the port service and the answers behind the in-process server's entry points,
// kept here so that the server module itself only forwards to them.
#pragma once

#include "platform/com.h"

namespace portservice {

// {84F002FC-23B1-4F56-9C2B-35F37C0E92B6}
inline constexpr CLSID kPortServiceClassId = {
    0x84F002FC, 0x23B1, 0x4F56, {0x9C, 0x2B, 0x35, 0xF3, 0x7C, 0x0E, 0x92, 0xB6}};

class PortServiceFactory final : public IClassFactory {
public:
    // The one factory of the module: it lives as long as the module and is not counted.
    static PortServiceFactory& Instance();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    // DllGetClassObject and DllCanUnloadNow.
    static HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object);
    static HRESULT CanUnloadNow();

private:
    PortServiceFactory() = default;
};

} // namespace portservice
