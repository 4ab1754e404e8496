// The COM binary interface: result codes, identifiers, automation strings, arrays and variants, the
// interfaces IUnknown, IDispatch, IClassFactory and ISupportErrorInfo, and each thread's error information
// (IErrorInfo, ICreateErrorInfo). On Windows these are the system's own; elsewhere the library's subset with
// the same layout (platform/posix/ComTypes.h). Code outside platform/ includes only this header.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>
#else
#include "platform/posix/ComTypes.h"
#endif

#include <cstddef>
#include <cstdint>

// The automation types keep their widths on every target, so a variant has the same fields everywhere.
static_assert(sizeof(SHORT) == 2 && sizeof(USHORT) == 2);
static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4);
static_assert(sizeof(FLOAT) == 4 && sizeof(DOUBLE) == 8 && sizeof(DATE) == 8);
static_assert(sizeof(VARIANT_BOOL) == 2 && sizeof(VARTYPE) == 2);
static_assert(sizeof(HRESULT) == 4 && sizeof(DISPID) == 4);
static_assert(sizeof(OLECHAR) == sizeof(char16_t));
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(VARIANT) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(sizeof(SAFEARRAYBOUND) == 8);
static_assert(offsetof(SAFEARRAY, pvData) == (sizeof(void*) == 8 ? 16 : 12));
static_assert(offsetof(SAFEARRAY, rgsabound) == (sizeof(void*) == 8 ? 24 : 16));

namespace platform {

// The library writes UTF-16 texts as char16_t; the system's OLECHAR has the same width and encoding.
inline const OLECHAR* AsOleText(const char16_t* text) {
    return reinterpret_cast<const OLECHAR*>(text);
}
inline const char16_t* FromOleText(const OLECHAR* text) {
    return reinterpret_cast<const char16_t*>(text);
}

} // namespace platform
