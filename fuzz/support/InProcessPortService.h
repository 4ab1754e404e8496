// A port service that lives inside the fuzzing process, reached by the library exactly as the real one is:
// CComPort::open creates it by the port service's ProgID, through the process-local table of class
// factories in which the library's own tests put their scripted services. A target derives from it and
// answers the line operations; the COM plumbing is here. The instance is owned by the target, not by its
// reference count, which is checked instead: a release too many stops the run.
#pragma once

#include "platform/ClassCreation.h"
#include "platform/UnservedDispatch.h"
#include "platform/com.h"
#include "port/IPortFrames.h"
#include "port/IPortService.h"

namespace fuzzsupport {

inline void Check(bool holds) {
    if (!holds) __builtin_trap();
}

class InProcessPortService : public platform::UnservedDispatch<IPortService>, public IPortFrames {
public:
    virtual ~InProcessPortService() = default;

    void SetOffersFrames(bool offers) { offersFrames_ = offers; }
    ULONG RefCount() const { return refCount_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (offersFrames_ && IsEqualGUID(iid, IID_IPortFrames)) {
            *object = static_cast<IPortFrames*>(this);
        } else if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) ||
                   IsEqualGUID(iid, IID_IPortService)) {
            *object = static_cast<IPortService*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refCount_; }
    ULONG STDMETHODCALLTYPE Release() override {
        Check(refCount_ > 0);
        return --refCount_;
    }

    // The library calls the function table only.

    HRESULT STDMETHODCALLTYPE Open(const OLECHAR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Lock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Get(BYTE*, ULONG, ULONG) override { return E_FAIL; }
    HRESULT STDMETHODCALLTYPE Put(const BYTE*, ULONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFrame(BYTE* buffer, ULONG count, ULONG timeout) override {
        return Get(buffer, count, timeout);
    }
    HRESULT STDMETHODCALLTYPE RejectFrame() override { return S_OK; }

private:
    bool offersFrames_ = false;
    ULONG refCount_ = 0;
};

// Hands out the one service it was given, for every CreateInstance.
class SingleServiceFactory final : public IClassFactory {
public:
    explicit SingleServiceFactory(InProcessPortService& service) : service_(service) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The factory lives as long as the process.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return service_.QueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    InProcessPortService& service_;
};

// Puts the service behind the port service's ProgID for the rest of the process.
inline void ServeAsPortService(InProcessPortService& service) {
    static SingleServiceFactory factory(service);
    platform::RegisterInProcessFactory(kPortServiceProgId, &factory);
}

} // namespace fuzzsupport
