// VARIANTs as a host passes them to the object: one maker per type the tests hand it, named as its VT_ type.
#pragma once

#include "platform/com.h"

namespace testsupport {

// Any integer type: the value's bits go in whole, the type says how many of them count.
inline VARIANT Variant(VARTYPE type, LONGLONG bits) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    v.llVal = bits;
    return v;
}
inline VARIANT I2(SHORT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}
inline VARIANT I4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
inline VARIANT R4(float value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R4;
    v.fltVal = value;
    return v;
}
inline VARIANT R8(double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
inline VARIANT Bool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
inline VARIANT Empty() {
    VARIANT v;
    VariantInit(&v);
    return v;
}

} // namespace testsupport
