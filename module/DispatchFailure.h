// How a member's failure reaches a host that called it through IDispatch, the same on every system: as
// DISP_E_EXCEPTION with the member's HRESULT in EXCEPINFO's scode (what script hosts show as Err.Number),
// the class's programmatic identifier as the source and, as the description, the outcome's catalogue text
// or, for a failed Init, why the line could not be opened.
#pragma once

#include "link/IDeviceLink.h"

// The source a host sees.
inline constexpr char16_t kDispatchFailureSource[] = u"QvtDevice.Qvt";

// Fills *exception for the member of self that returned failure, overwriting (not freeing) what it held,
// and returns DISP_E_EXCEPTION. Without an EXCEPINFO the result is DISP_E_EXCEPTION all the same, as the
// system's type library dispatch gives it.
HRESULT ReportMemberFailure(IDeviceLink& self, HRESULT failure, EXCEPINFO* exception);
