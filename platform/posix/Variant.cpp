// Variants: what each holds by value or by reference, and what clearing one frees.
#include "platform/com.h"

void VariantInit(VARIANT* variant) {
    if (variant == nullptr) return;
    variant->vt = VT_EMPTY;
    variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
}

bool IsVariantValueType(VARTYPE type) {
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

namespace {

// By reference the same types can be held, and a variant too; empty and null cannot.
bool IsReferenceType(VARTYPE type) {
    const VARTYPE target = type & VT_TYPEMASK;
    if ((type & ~(VT_BYREF | VT_TYPEMASK)) != 0) return false;
    if (target == VT_VARIANT) return true;
    return target != VT_EMPTY && target != VT_NULL && IsVariantValueType(target);
}

// An array held by value or by reference: its element type must be one an array can have.
bool IsArrayType(VARTYPE type) {
    const VARTYPE element = type & VT_TYPEMASK;
    return (type & ~(VT_BYREF | VT_ARRAY | VT_TYPEMASK)) == 0 && (type & VT_ARRAY) != 0 &&
           VarTypeSize(element) != 0;
}

} // namespace

HRESULT VariantClear(VARIANT* variant) {
    if (variant == nullptr) return E_INVALIDARG;
    const VARTYPE type = variant->vt;
    if ((type & VT_ARRAY) != 0) {
        if (!IsArrayType(type)) return DISP_E_BADVARTYPE;
        // By reference the array is the host's; by value the variant owns it.
        if ((type & VT_BYREF) == 0) {
            const HRESULT hr = SafeArrayDestroy(variant->parray);
            if (FAILED(hr)) return hr;
        }
    } else if ((type & VT_BYREF) != 0) {
        // A reference owns nothing.
        if (!IsReferenceType(type)) return DISP_E_BADVARTYPE;
    } else if (!IsVariantValueType(type)) {
        return DISP_E_BADVARTYPE;
    } else if (type == VT_BSTR) {
        SysFreeString(variant->bstrVal);
    } else if (type == VT_UNKNOWN && variant->punkVal != nullptr) {
        variant->punkVal->Release();
    } else if (type == VT_DISPATCH && variant->pdispVal != nullptr) {
        variant->pdispVal->Release();
    }
    variant->vt = VT_EMPTY;
    return S_OK;
}
