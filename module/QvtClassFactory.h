// The class factory of Qvt, the module's only class. It lives as long as the module and is not counted;
// LockServer holds the module through its lock count.
#pragma once

#include "link/LinkHost.h"
#include "platform/com.h"

// What the module provides every object it creates: its lock count and the object's IDispatch.
extern const LinkHost ModuleLinkHost;

class QvtClassFactory final : public IClassFactory {
public:
    static QvtClassFactory& Instance();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Alone, or as the inner object of an aggregate (then only IID_IUnknown: CLASS_E_NOAGGREGATION
    // otherwise). E_POINTER, E_OUTOFMEMORY, E_NOINTERFACE; *object is null on every failure.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    // What DllGetClassObject and DllCanUnloadNow answer.
    static HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object);
    static HRESULT CanUnloadNow();

private:
    QvtClassFactory() = default;
};
