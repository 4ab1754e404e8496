#include "module/DispatchFailure.h"

#include <cstring>

namespace {

// For the failures that leave no outcome of their own: the outcome the object keeps then belongs to an
// earlier operation.
const char16_t* FixedText(HRESULT failure) {
    switch (failure) {
    case LINK_E_NOTREADY:
        return u"The line is not open: Init has not succeeded";
    case LINK_E_PORTOPEN:
        return u"The line could not be opened";
    case LINK_E_FAILED:
        return u"The drive operation failed";
    default:
        return u"The call failed";
    }
}

} // namespace

HRESULT ReportMemberFailure(IDeviceLink& self, HRESULT failure, EXCEPINFO* exception) {
    if (exception == nullptr) return DISP_E_EXCEPTION;
    std::memset(exception, 0, sizeof *exception);
    exception->scode = failure;
    exception->bstrSource = SysAllocString(platform::AsOleText(kDispatchFailureSource));
    // A drive operation that failed left its outcome in the object, an Init that failed why the line could
    // not be opened: ErrorString gives either text.
    BSTR text = nullptr;
    if ((failure == LINK_E_FAILED || failure == LINK_E_PORTOPEN) && SUCCEEDED(self.get_ErrorString(&text)) &&
        SysStringLen(text) > 0) {
        exception->bstrDescription = text;
    } else {
        SysFreeString(text);
        exception->bstrDescription = SysAllocString(platform::AsOleText(FixedText(failure)));
    }
    return DISP_E_EXCEPTION;
}
