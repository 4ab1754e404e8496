// The arrays a host hands Packet's buffers in: the same cases run against the system's own on Windows,
// which keeps the library's subset in step with it.
#include "platform/com.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeArray, AVectorHasItsBoundsZeroedDataAndOneDimension) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 3, 4);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(array->cbElements, 1u);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 3);
    EXPECT_EQ(upper, 6);
    EXPECT_EQ(SafeArrayGetUBound(array, 0, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    const BYTE* data = static_cast<const BYTE*>(array->pvData);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(data[i], 0);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);

    SAFEARRAY* shorts = SafeArrayCreateVector(VT_I2, 0, 2);
    ASSERT_NE(shorts, nullptr);
    EXPECT_EQ(shorts->cbElements, 2u);
    EXPECT_EQ(SafeArrayDestroy(shorts), S_OK);
}

TEST(SafeArray, AnAccessedArrayIsLockedUntilEveryAccessIsUndone) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 8);
    ASSERT_NE(array, nullptr);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(array, &second), S_OK);
    EXPECT_EQ(first, array->pvData);
    EXPECT_EQ(second, first);
    EXPECT_EQ(array->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayAccessData(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, AVariantOwnsTheArrayItHoldsByValueButNotOneByReference) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 16);
    ASSERT_NE(array, nullptr);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    reference.pparray = &array;
    EXPECT_EQ(VariantClear(&reference), S_OK);
    EXPECT_EQ(reference.vt, VT_EMPTY);

    VARIANT value;
    VariantInit(&value);
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = array;
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(VariantClear(&value), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(VariantClear(&value), S_OK); // the array is freed: the sanitizer sees no leak
    EXPECT_EQ(value.vt, VT_EMPTY);
}

} // namespace
