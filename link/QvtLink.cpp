// QvtLink: identity, fields, creation and destruction, the outcome members and the members that do
// nothing.
#include "link/QvtLink.h"

#include "link/QvtConfigDialog.h"
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

#include <new>
#include <string>

namespace {

constexpr char kOutcomeSection[] = "ERR";

HRESULT NewHostString(const std::string& ansi, BSTR* out) {
    const std::u16string wide = platform::AnsiToWide(ansi);
    BSTR text = SysAllocStringLen(platform::AsOleText(wide.c_str()), static_cast<UINT>(wide.size()));
    if (text == nullptr) return E_OUTOFMEMORY;
    *out = text;
    return S_OK;
}

} // namespace

HRESULT CreateQvtLink(const LinkHost& host, IUnknown* outer, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An aggregate holds its inner object only through the non-delegating unknown.
    if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    QvtLink* link = nullptr;
    try {
        link = new QvtLink(host, outer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    IUnknown* inner = link->InnerUnknown();
    inner->AddRef();
    const HRESULT result = inner->QueryInterface(iid, out);
    inner->Release(); // frees the object when QueryInterface refused
    return result;
}

QvtLink::QvtLink(const LinkHost& host, IUnknown* outer)
    : host_(host), inner_(*this), controllingUnknown_(outer != nullptr ? outer : &inner_) {
    host_.lockAdd();
    // A missing or unreadable catalogue leaves the texts empty; it never stops the object.
    const std::string path = LocateCatalogue(kQvtClassIdText);
    if (!path.empty()) Catalogue.Load(path.c_str());
}

QvtLink::~QvtLink() {
    TearDownLine();
    Catalogue.Clear();
    host_.lockRelease();
}

void QvtLink::TearDownLine() {
    if (PortWrapper) {
        PortWrapper->close();
        PortWrapper.reset();
    }
    Engine.reset();
    IsActive = false;
}

// ---- Identity ----

HRESULT QvtLink::NonDelegatingUnknown::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IQvt) || IsEqualGUID(iid, IID_IDeviceLink) || IsEqualGUID(iid, IID_IDispatch)) {
        *object = static_cast<IQvt*>(&owner_);
    } else if (IsEqualGUID(iid, IID_ISupportErrorInfo)) {
        *object = static_cast<ISupportErrorInfo*>(&owner_);
    } else {
        return E_NOINTERFACE;
    }
    // Interfaces other than the inner unknown count on the controlling unknown, as an aggregate demands.
    owner_.AddRef();
    return S_OK;
}

ULONG QvtLink::NonDelegatingUnknown::AddRef() {
    return ++refCount_;
}

ULONG QvtLink::NonDelegatingUnknown::Release() {
    const ULONG remaining = --refCount_;
    if (remaining == 0) delete &owner_;
    return remaining;
}

HRESULT QvtLink::QueryInterface(REFIID iid, void** object) {
    return controllingUnknown_->QueryInterface(iid, object);
}

ULONG QvtLink::AddRef() {
    return controllingUnknown_->AddRef();
}

ULONG QvtLink::Release() {
    return controllingUnknown_->Release();
}

HRESULT QvtLink::GetTypeInfoCount(UINT* count) {
    return host_.getTypeInfoCount(count);
}

HRESULT QvtLink::GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) {
    return host_.getTypeInfo(index, locale, typeInfo);
}

HRESULT QvtLink::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds) {
    return host_.getIDsOfNames(iid, names, nameCount, locale, dispIds);
}

HRESULT QvtLink::Invoke(DISPID dispId, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    return host_.invoke(this, dispId, iid, locale, flags, params, result, exception, argumentError);
}

HRESULT QvtLink::InterfaceSupportsErrorInfo(REFIID iid) {
    return IsEqualGUID(iid, IID_IQvt) ? S_OK : S_FALSE;
}

// ---- Settings and outcome ----

HRESULT QvtLink::get_MsgOn(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = MessagesOn;
    return S_OK;
}

HRESULT QvtLink::put_MsgOn(LONG newVal) {
    MessagesOn = newVal;
    return S_OK;
}

HRESULT QvtLink::get_Protocol(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return NewHostString(kProtocolName, pVal);
}

HRESULT QvtLink::put_Protocol(BSTR) {
    return S_OK;
}

HRESULT QvtLink::get_Success(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = Outcome == QvtProtocol::kOutcomeSuccess ? 1 : 0;
    return S_OK;
}

HRESULT QvtLink::get_ErrorCode(SHORT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = static_cast<SHORT>(Outcome);
    return S_OK;
}

const char* QvtLink::OutcomeText() {
    return Catalogue.Lookup(kOutcomeSection, Outcome);
}

HRESULT QvtLink::get_ErrorString(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    if (!OpenFailure.empty()) {
        *pVal = SysAllocStringLen(platform::AsOleText(OpenFailure.c_str()),
                                  static_cast<UINT>(OpenFailure.size()));
        return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    const char* text = OutcomeText();
    if (text == nullptr) {
        *pVal = nullptr; // the host's empty string
        return S_OK;
    }
    return NewHostString(text, pVal);
}

HRESULT QvtLink::Failed(HRESULT failure) {
    try {
        std::u16string text;
        if (failure == LINK_E_PORTOPEN) {
            text = OpenFailure;
        } else if (failure == LINK_E_FAILED) {
            if (const char* outcome = OutcomeText()) text = platform::AnsiToWide(outcome);
        } else if (failure == LINK_E_NOTREADY) {
            text = u"The line is not open: Init has not succeeded";
        }
        if (text.empty())
            text = failure == LINK_E_PORTOPEN ? u"The line could not be opened" : u"The call failed";
        platform::PostErrorInfo(kErrorSource, text);
    } catch (...) {
        // Out of memory for the text: the failure still reaches the host as its HRESULT.
    }
    return failure;
}

HRESULT QvtLink::get_Active(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = IsActive ? 1 : 0;
    return S_OK;
}

HRESULT QvtLink::get_ErrTimeOut(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = Outcome == QvtProtocol::kOutcomeNoReply ? 1 : 0;
    return S_OK;
}

HRESULT QvtLink::get_Broadcast(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = BroadcastOn ? 1 : 0;
    return S_OK;
}

HRESULT QvtLink::put_Broadcast(LONG newVal) {
    BroadcastOn = newVal != 0;
    return S_OK;
}

HRESULT QvtLink::Config() {
    QvtConfigDialog dialog(PortCode, TimeoutSetting);
    // A dialog that cannot be shown (-1) hands back the unchanged copies.
    if (dialog.Run() != platform::kDialogCancel) {
        PortCode = dialog.PortCode();
        TimeoutSetting = dialog.Timeout();
    }
    return S_OK;
}

// ---- Members kept for the host's interface that have no effect on this drive ----

HRESULT QvtLink::get_Option(LONG*) {
    return S_OK;
}
HRESULT QvtLink::put_Option(LONG) {
    return S_OK;
}
HRESULT QvtLink::get_InputD(LONG, LONG, LONG*) {
    return S_OK;
}
HRESULT QvtLink::get_InputA(LONG, LONG, VARIANT*) {
    return S_OK;
}
HRESULT QvtLink::get_OutputD(LONG, LONG, LONG*) {
    return S_OK;
}
HRESULT QvtLink::put_OutputD(LONG, LONG, LONG) {
    return S_OK;
}
HRESULT QvtLink::get_OutputA(LONG, LONG, VARIANT*) {
    return S_OK;
}
HRESULT QvtLink::put_OutputA(LONG, LONG, VARIANT) {
    return S_OK;
}
HRESULT QvtLink::EraseFlash(LONG) {
    return S_OK;
}
HRESULT QvtLink::ReadMemory(LONG, LONG, SHORT*) {
    return S_OK;
}
HRESULT QvtLink::WriteMemory(LONG, LONG, SHORT*) {
    return S_OK;
}
HRESULT QvtLink::get_DeviceStatus(LONG*) {
    return S_OK;
}
