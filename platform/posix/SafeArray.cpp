// Safe arrays of one dimension, the only kind the automation members take or give.
#include "platform/com.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The element type sits in the four bytes before the descriptor (FADF_HAVEVARTYPE), as on Windows: the
// descriptor is allocated behind a header that holds it.
constexpr std::size_t kArrayHeader = 16;

} // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
    const ULONG size = VarTypeSize(type);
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
