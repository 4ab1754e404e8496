#include "module/QvtClassFactory.h"

#include "link/IDeviceLink.h"
#include "link/QvtLink.h"
#include "module/ModuleLockCount.h"
#include "module/ObjectDispatch.h"

const LinkHost ModuleLinkHost = {
    .lockAdd = ModuleLockCount::Add,
    .lockRelease = ModuleLockCount::Release,
    .getTypeInfoCount = DispatchGetTypeInfoCount,
    .getTypeInfo = DispatchGetTypeInfo,
    .getIDsOfNames = DispatchGetIDsOfNames,
    .invoke = DispatchInvoke,
};

QvtClassFactory& QvtClassFactory::Instance() {
    static QvtClassFactory factory;
    return factory;
}

HRESULT STDMETHODCALLTYPE QvtClassFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

ULONG STDMETHODCALLTYPE QvtClassFactory::AddRef() {
    return 2;
}

ULONG STDMETHODCALLTYPE QvtClassFactory::Release() {
    return 1;
}

HRESULT STDMETHODCALLTYPE QvtClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return CreateQvtLink(ModuleLinkHost, outer, iid, object);
}

HRESULT STDMETHODCALLTYPE QvtClassFactory::LockServer(BOOL lock) {
    if (lock)
        ModuleLockCount::Add();
    else
        ModuleLockCount::Release();
    return S_OK;
}

HRESULT QvtClassFactory::GetClassObject(REFCLSID classId, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(classId, CLSID_Qvt)) return CLASS_E_CLASSNOTAVAILABLE;
    return Instance().QueryInterface(iid, object);
}

HRESULT QvtClassFactory::CanUnloadNow() {
    return ModuleLockCount::Value() == 0 ? S_OK : S_FALSE;
}
