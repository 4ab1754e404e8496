// What the host of the object provides it: the module's lock count, which every QvtLink holds for its
// lifetime so that the module is not unloaded under it, and the object's IDispatch, which the module
// serves from the member table of IDeviceLink (on Windows from the type library). QvtLink forwards its
// four IDispatch members unchanged; self is the object's IDeviceLink pointer, through whose function
// table Invoke calls the member. The module hands its table to every object it creates; the tests of the
// object alone hand one that counts and records.
#pragma once

#include "link/IDeviceLink.h"

// Invoke's own type, as its arguments do not fit on a member's line.
using LinkInvoke = HRESULT(IDeviceLink* self, DISPID dispId, REFIID iid, LCID locale, WORD flags,
                           DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

struct LinkHost {
    void (*lockAdd)();
    void (*lockRelease)();
    HRESULT (*getTypeInfoCount)(UINT* count);
    HRESULT (*getTypeInfo)(UINT index, LCID locale, ITypeInfo** typeInfo);
    HRESULT (*getIDsOfNames)(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds);
    LinkInvoke* invoke;
};
