// Coercion of an automation value to another automation type, as IDispatch::Invoke applies it to each
// argument before a member is called. On Windows this is the system's VariantChangeType; elsewhere the
// library's own, for the types the automation members use: VT_EMPTY, VT_I1, VT_I2, VT_I4, VT_INT, VT_UI1,
// VT_UI2, VT_UI4, VT_UINT, VT_R4, VT_R8, VT_BOOL and VT_BSTR, each also by reference (VT_BYREF) and through
// a referenced variant.
//
// Rules, as the system's: a floating value becomes an integer rounded to the nearest, halves to the even
// neighbour; a value outside the target's range is DISP_E_OVERFLOW, except between the signed and the
// unsigned integer type of one width, where the bits are kept (VT_I4 -1 is VT_UI4 0xFFFFFFFF); VT_BOOL true
// is -1 (all bits set for the unsigned types) and any nonzero value becomes VARIANT_TRUE; VT_EMPTY is 0,
// false or the empty text; a text becomes a number when it is plain decimal text (blanks around it, a sign,
// digits, a decimal point, an exponent) or a hexadecimal or octal one ("&H1F", "&O17": a bit pattern that
// an integer type takes when it fits its width, "&HFFFF" being -1 as a VT_I2), a VT_BOOL also from "True"
// or "False" in any case; numbers become decimal text, a VT_BOOL "-1" or "0". Anything else (VT_NULL,
// objects, a text that is no number) is DISP_E_TYPEMISMATCH. The system's parser also reads thousands
// separators, currency signs, a trailing sign and parentheses for negative numbers; this one does not.
#pragma once

#include "platform/com.h"

namespace platform {

// destination receives the value as type (destination may be source itself); what it held before is
// cleared first. On failure destination is left as it was. Results: S_OK, DISP_E_TYPEMISMATCH,
// DISP_E_OVERFLOW, DISP_E_BADVARTYPE (an unknown source or target type), E_INVALIDARG (a null variant or
// a null reference), E_OUTOFMEMORY.
HRESULT ChangeVariantType(VARIANT* destination, const VARIANT* source, VARTYPE type);

} // namespace platform
