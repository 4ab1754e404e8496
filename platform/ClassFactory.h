// The class factory of an in-process server module with one class. It lives as long as the module and is
// not counted; LockServer holds the module through the module's lock count (platform/LockCount.h).
//
// Class says what differs between modules:
//   static const CLSID& ClassId();                    the class served by DllGetClassObject
//   static constexpr bool kAggregatable;              whether the object may be the inner one of an aggregate
//   using Lock = platform::LockCount<...>;            the module's lock count
//   static HRESULT Create(IUnknown* outer, REFIID iid, void** object);  a new object, *object already null
#pragma once

#include "platform/com.h"

namespace platform {

template <typename Class> class ClassFactory final : public IClassFactory {
public:
    static ClassFactory& Instance() {
        static ClassFactory factory;
        return factory;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // An aggregatable class may be the inner object of an aggregate, and then only for IID_IUnknown;
    // otherwise an outer object is CLASS_E_NOAGGREGATION. *object is null on every failure.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr && (!Class::kAggregatable || !IsEqualGUID(iid, IID_IUnknown)))
            return CLASS_E_NOAGGREGATION;
        return Class::Create(outer, iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            Class::Lock::Add();
        else
            Class::Lock::Release();
        return S_OK;
    }

    // What DllGetClassObject and DllCanUnloadNow answer.
    static HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(classId, Class::ClassId())) return CLASS_E_CLASSNOTAVAILABLE;
        return Instance().QueryInterface(iid, object);
    }
    // A count below 0 (more unlocks than locks) holds nothing.
    static HRESULT CanUnloadNow() { return Class::Lock::Value() > 0 ? S_FALSE : S_OK; }

private:
    ClassFactory() = default;
};

} // namespace platform
