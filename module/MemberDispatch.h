// IDispatch of the Qvt object served from the member table: names to dispatch identifiers, and Invoke with
// the arguments taken by each member's parameter forms (values coerced, references of the exact type, byte
// arrays for the buffers), the call made through the IDeviceLink function table, and a member's failure
// reported as the system's type library dispatch reports it (module/DispatchFailure.h). On Windows the
// type library serves the rest, and this serves only the members that take byte arrays.
#pragma once

#include "link/IDeviceLink.h"

class MemberDispatch {
public:
    // The object offers no type information here.
    static HRESULT GetTypeInfoCount(UINT* count);
    static HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo);

    // names[0] is a member name, any further ones the names of its parameters (their positions are their
    // identifiers). Names compare without regard to ASCII case. A name not found gets DISPID_UNKNOWN and
    // the result is DISP_E_UNKNOWNNAME.
    static HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds);

    // Arguments arrive last first in params->rgvarg; named ones come first there, with their parameter
    // positions in rgdispidNamedArgs. A put names its new value DISPID_PROPERTYPUT, and must. Results
    // beside the member's own: DISP_E_UNKNOWNINTERFACE (iid not null), DISP_E_MEMBERNOTFOUND (no member of
    // that identifier and kind), DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTFOUND (a named argument that names no
    // parameter, or a put without its named value), DISP_E_TYPEMISMATCH and DISP_E_OVERFLOW (an argument
    // that does not coerce, a reference of another type, a buffer that is no byte array large enough), both
    // with *argumentError the argument's index in rgvarg. A member that fails gives DISP_E_EXCEPTION with
    // *exception filled.
    static HRESULT Invoke(IDeviceLink* self, DISPID dispId, REFIID iid, LCID locale, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);
};
