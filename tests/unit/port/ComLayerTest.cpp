// The COM layer the port relies on: automation strings, variants and GUID texts. The same tests run
// against the library's own layer and, in the Windows builds, against the system's, so the two must agree.
#include "platform/GuidText.h"
#include "platform/com.h"
#include "support/CountedUnknown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ComLayer, AutomationStringsCarryTheirByteCountBeforeTheText) {
    const OLECHAR text[] = {'C', 'O', 'M', ':', '1', 0};
    BSTR copy = SysAllocString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SysStringLen(copy), 5u);
    EXPECT_EQ(SysStringByteLen(copy), 10u);
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(copy) - 4, 4);
    EXPECT_EQ(prefix, 10u);
    EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0) << "the text and its terminating zero";
    SysFreeString(copy);

    // A length of its own: embedded zeros are kept, and the string is still terminated.
    BSTR part = SysAllocStringLen(text, 3);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(SysStringLen(part), 3u);
    EXPECT_EQ(part[2], 'M');
    EXPECT_EQ(part[3], 0);
    SysFreeString(part);

    BSTR blank = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(SysStringLen(blank), 4u);
    EXPECT_EQ(blank[4], 0);
    SysFreeString(blank);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

using CountedObject = testsupport::CountedUnknown;

TEST(ComLayer, ClearingAVariantFreesWhatItOwns) {
    VARIANT variant;
    std::memset(&variant, 0xCC, sizeof variant);
    VariantInit(&variant);
    EXPECT_EQ(variant.vt, VT_EMPTY);

    CountedObject object;
    variant.vt = VT_UNKNOWN;
    variant.punkVal = &object;
    EXPECT_EQ(VariantClear(&variant), S_OK);
    EXPECT_EQ(variant.vt, VT_EMPTY);
    EXPECT_EQ(object.references, 0u);

    // A reference owns nothing.
    object.references = 1;
    IUnknown* held = &object;
    variant.vt = VT_UNKNOWN | VT_BYREF;
    variant.ppunkVal = &held;
    EXPECT_EQ(VariantClear(&variant), S_OK);
    EXPECT_EQ(object.references, 1u);

    const OLECHAR text[] = {'x', 0};
    variant.vt = VT_BSTR;
    variant.bstrVal = SysAllocString(text);
    EXPECT_EQ(VariantClear(&variant), S_OK);
    EXPECT_EQ(variant.vt, VT_EMPTY);

    variant.vt = VT_I4;
    variant.lVal = -5;
    EXPECT_EQ(VariantClear(&variant), S_OK);
    EXPECT_EQ(variant.vt, VT_EMPTY);
}

TEST(ComLayer, ClearingAVariantOfNoKnownTypeChangesNothing) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = 0x0FFF;
    EXPECT_EQ(VariantClear(&variant), DISP_E_BADVARTYPE);
    EXPECT_EQ(variant.vt, 0x0FFF);
}

TEST(ComLayer, VariantFieldsSitWhereTheSystemPutsThem) {
    VARIANT variant;
    EXPECT_EQ(reinterpret_cast<char*>(&variant.lVal) - reinterpret_cast<char*>(&variant), 8);
    EXPECT_EQ(reinterpret_cast<char*>(&variant.dblVal) - reinterpret_cast<char*>(&variant), 8);
    EXPECT_EQ(reinterpret_cast<char*>(&variant.bstrVal) - reinterpret_cast<char*>(&variant), 8);
    EXPECT_EQ(sizeof(VARIANT), sizeof(void*) == 8 ? 24u : 16u);
}

TEST(ComLayer, WellKnownInterfaceIdentifiers) {
    EXPECT_EQ(platform::GuidToText(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(platform::GuidToText(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(platform::GuidToText(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(platform::GuidToText(IID_ISupportErrorInfo), "{DF0B3D60-548F-101B-8E65-08002B2BD119}");
}

TEST(ComLayer, GuidTextRoundTrip) {
    const GUID guid = {0x350F724F, 0x524D, 0x4984, {0x8A, 0x3D, 0x48, 0x76, 0x46, 0xF6, 0xC0, 0x67}};
    EXPECT_EQ(platform::GuidToText(guid), "{350F724F-524D-4984-8A3D-487646F6C067}");
    GUID parsed{};
    ASSERT_TRUE(platform::GuidFromText("{350f724f-524d-4984-8a3d-487646f6c067}", parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, guid));
    EXPECT_TRUE(parsed == guid);
}

TEST(ComLayer, GuidTextRejectsAnythingButTheRegistryForm) {
    const char* const texts[] = {
        "",
        "350F724F-524D-4984-8A3D-487646F6C067",
        "{350F724F-524D-4984-8A3D-487646F6C06}",
        "{350F724F-524D-4984-8A3D-487646F6C0677}",
        "{350F724F-524D-4984-8A3D-487646F6C06G}",
        "{350F724F-524D-4984+8A3D-487646F6C067}",
        "{350F724F-524D-4984-8A3D-487646F6C067)",
        "(350F724F-524D-4984-8A3D-487646F6C067}",
        "{350F724F524D-4984-8A3D-487646F6C0670}",
        "Linewarden.Linewarden.1",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GUID guid = IID_IDispatch;
        EXPECT_FALSE(platform::GuidFromText(text, guid));
        EXPECT_TRUE(guid == IID_IDispatch);
    }
}

} // namespace
