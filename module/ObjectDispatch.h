// IDispatch of the object, as the module serves it: from the member table (MemberTableDispatch.cpp) or,
// in the Windows module, from the type library (TypeLibraryDispatch.cpp). The module's LinkHost hands
// these to every object it creates.
#pragma once

#include "link/IDeviceLink.h"

HRESULT DispatchGetTypeInfoCount(UINT* count);
HRESULT DispatchGetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo);
HRESULT DispatchGetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds);
HRESULT DispatchInvoke(IDeviceLink* self, DISPID dispId, REFIID iid, LCID locale, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
