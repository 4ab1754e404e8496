#include "platform/com.h"

#include <cstdlib>
#include <cstring>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

// The byte count before the characters is 32 bits; keeping it below 2^31 also keeps the size of the whole
// block (count, characters, terminator) from overflowing on a 32-bit system.
constexpr UINT kMaxStringLength = 0x3FFFFFFF;

std::uint32_t* PrefixOf(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(text) - 1;
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxStringLength) return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    void* block = std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR));
    if (block == nullptr) return nullptr;
    auto* prefix = static_cast<std::uint32_t*>(block);
    *prefix = static_cast<std::uint32_t>(bytes);
    auto* characters = reinterpret_cast<OLECHAR*>(prefix + 1);
    if (text != nullptr)
        std::memcpy(characters, text, bytes);
    else
        std::memset(characters, 0, bytes);
    characters[length] = 0;
    return characters;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    if (length > kMaxStringLength) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(PrefixOf(text));
}

UINT SysStringByteLen(BSTR text) {
    return text == nullptr ? 0 : *PrefixOf(text);
}

UINT SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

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

// The size of one element of an array of this type; 0 for the types this subset keeps out of arrays.
ULONG ElementSize(VARTYPE type) {
    switch (type) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_R8:
    case VT_DATE:
        return 8;
    default:
        return 0;
    }
}

// The element type sits in the four bytes before the descriptor (FADF_HAVEVARTYPE), as on Windows: the
// descriptor is allocated behind a header that holds it.
constexpr std::size_t kArrayHeader = 16;

} // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
    const ULONG size = ElementSize(type);
    if (size == 0 || count > SIZE_MAX / size) return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(1, kArrayHeader + sizeof(SAFEARRAY)));
    if (block == nullptr) return nullptr;
    void* data = nullptr;
    if (count > 0 && (data = std::calloc(count, size)) == nullptr) {
        std::free(block);
        return nullptr;
    }
    const DWORD storedType = type;
    std::memcpy(block + kArrayHeader - sizeof storedType, &storedType, sizeof storedType);
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kArrayHeader);
    array->cDims = 1;
    array->fFeatures = FADF_HAVEVARTYPE;
    array->cbElements = size;
    array->pvData = data;
    array->rgsabound[0] = {count, lowerBound};
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    std::free(array->pvData);
    std::free(reinterpret_cast<unsigned char*>(array) - kArrayHeader);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    // Windows counts locks in 16 bits.
    if (array->cLocks >= 0xFFFF) return E_UNEXPECTED;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

namespace {

const SAFEARRAYBOUND* BoundOf(SAFEARRAY* array, UINT dimension) {
    if (dimension < 1 || dimension > array->cDims) return nullptr;
    return &array->rgsabound[array->cDims - dimension];
}

} // namespace

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upperBound) {
    if (array == nullptr || upperBound == nullptr) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(array, dimension);
    if (bound == nullptr) return DISP_E_BADINDEX;
    *upperBound = static_cast<LONG>(std::int64_t{bound->lLbound} + bound->cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lowerBound) {
    if (array == nullptr || lowerBound == nullptr) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(array, dimension);
    if (bound == nullptr) return DISP_E_BADINDEX;
    *lowerBound = bound->lLbound;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
    return array == nullptr ? 0 : array->cDims;
}

namespace {

// An array held by value or by reference: its element type must be one an array can have.
bool IsArrayType(VARTYPE type) {
    const VARTYPE element = type & VT_TYPEMASK;
    return (type & ~(VT_BYREF | VT_ARRAY | VT_TYPEMASK)) == 0 && (type & VT_ARRAY) != 0 &&
           ElementSize(element) != 0;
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
