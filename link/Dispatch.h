// IDispatch of the object, served by the module from the member table of IDeviceLink (on Windows from the
// type library). QvtLink forwards its four IDispatch members here unchanged; self is the object's
// IDeviceLink pointer, through whose function table Invoke calls the member. The module defines these;
// nothing in link/ does.
#pragma once

#include "link/IDeviceLink.h"

HRESULT DispatchGetTypeInfoCount(UINT* count);
HRESULT DispatchGetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo);
HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds);
HRESULT DispatchInvoke(IDeviceLink* self, DISPID dispId, REFIID iid, LCID locale, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
