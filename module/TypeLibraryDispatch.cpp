// The object's IDispatch served from the module's own type library (resource TYPELIB 1): the names and
// dispatch identifiers a host sees are those of the library, and Invoke calls through the IDeviceLink
// function table with the system's argument coercion. The Windows module uses this in place of the member
// table, except for the members that take the host's buffers: the system would hand them pointers to
// coerced temporaries, so the member table's dispatch takes their byte arrays, as it does elsewhere.
#include "module/DispatchFailure.h"
#include "module/MemberDispatch.h"
#include "module/MemberTable.h"
#include "module/ObjectDispatch.h"
#include "platform/ModulePath.h"
#include "platform/Text.h"

#include <string>

namespace {

// Its address names the module whose type library is loaded.
const char moduleAnchor = 0;

// The library's two views of IDeviceLink: the dispatch one, which hosts are given, and the function-table
// one, through which Invoke calls the members directly.
struct DeviceLinkTypeInfo {
    HRESULT status = E_UNEXPECTED;
    ITypeInfo* dispatchView = nullptr;
    ITypeInfo* functionTableView = nullptr;
};

DeviceLinkTypeInfo LoadDeviceLinkTypeInfo() {
    DeviceLinkTypeInfo info;
    const std::string path = platform::ModulePathOf(&moduleAnchor);
    if (path.empty()) {
        info.status = E_UNEXPECTED;
        return info;
    }
    const std::u16string widePath = platform::AnsiToWide(path);
    const std::wstring file(widePath.begin(), widePath.end());
    ITypeLib* library = nullptr;
    info.status = ::LoadTypeLibEx(file.c_str(), REGKIND_NONE, &library);
    if (FAILED(info.status)) return info;
    info.status = library->GetTypeInfoOfGuid(IID_IDeviceLink, &info.dispatchView);
    library->Release();
    if (FAILED(info.status)) return info;
    // A dual interface's dispatch view refers to its function-table view as implemented type -1.
    HREFTYPE functionTable = 0;
    info.status = info.dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &functionTable);
    if (SUCCEEDED(info.status))
        info.status = info.dispatchView->GetRefTypeInfo(functionTable, &info.functionTableView);
    if (FAILED(info.status)) {
        info.dispatchView->Release();
        info.dispatchView = nullptr;
    }
    return info;
}

// Loaded once and kept while the process lives: every object of every apartment shares it, and type
// information objects are free-threaded.
const DeviceLinkTypeInfo& DeviceLinkInfo() {
    static const DeviceLinkTypeInfo info = LoadDeviceLinkTypeInfo();
    return info;
}

bool IsNullGuid(REFIID iid) {
    return IsEqualGUID(iid, GUID_NULL);
}

} // namespace

HRESULT DispatchGetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
}

HRESULT DispatchGetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) {
    if (typeInfo == nullptr) return E_INVALIDARG;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    const DeviceLinkTypeInfo& info = DeviceLinkInfo();
    if (FAILED(info.status)) return info.status;
    info.dispatchView->AddRef();
    *typeInfo = info.dispatchView;
    return S_OK;
}

HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID, DISPID* dispIds) {
    if (!IsNullGuid(iid)) return DISP_E_UNKNOWNINTERFACE;
    const DeviceLinkTypeInfo& info = DeviceLinkInfo();
    if (FAILED(info.status)) return info.status;
    return info.dispatchView->GetIDsOfNames(names, nameCount, dispIds);
}

HRESULT DispatchInvoke(IDeviceLink* self, DISPID dispId, REFIID iid, LCID locale, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
    if (self == nullptr) return E_UNEXPECTED;
    if (!IsNullGuid(iid)) return DISP_E_UNKNOWNINTERFACE;
    const Member* member = MemberTable::Find(dispId, flags);
    if (member != nullptr && member->TakesByteArrays())
        return MemberDispatch::Invoke(self, dispId, iid, locale, flags, params, result, exception,
                                      argumentError);
    const DeviceLinkTypeInfo& info = DeviceLinkInfo();
    if (FAILED(info.status)) return info.status;
    // A member's failure comes back as DISP_E_EXCEPTION with the member's HRESULT in exception->scode,
    // which is where script hosts take Err.Number from. The object posts no error information, so the
    // source and text are filled here; whatever the system took from the thread's error object belongs
    // to some earlier call.
    const HRESULT hr =
        info.functionTableView->Invoke(self, dispId, flags, params, result, exception, argumentError);
    if (hr == DISP_E_EXCEPTION && exception != nullptr && exception->pfnDeferredFillIn == nullptr) {
        const HRESULT failure = exception->scode;
        SysFreeString(exception->bstrSource);
        SysFreeString(exception->bstrDescription);
        SysFreeString(exception->bstrHelpFile);
        return ReportMemberFailure(*self, failure, exception);
    }
    return hr;
}
