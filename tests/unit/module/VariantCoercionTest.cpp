// The coercion IDispatch::Invoke applies to arguments. The same cases run against the system's own
// coercion on Windows, which keeps the library's in step with it.
#include "platform/VariantCoercion.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Describe(const VARIANT& v) {
    char text[64];
    switch (v.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_I1:
        return "I1:" + std::to_string(static_cast<signed char>(v.cVal));
    case VT_I2:
        return "I2:" + std::to_string(v.iVal);
    case VT_I4:
        return "I4:" + std::to_string(v.lVal);
    case VT_INT:
        return "INT:" + std::to_string(v.intVal);
    case VT_UI1:
        return "UI1:" + std::to_string(v.bVal);
    case VT_UI2:
        return "UI2:" + std::to_string(v.uiVal);
    case VT_UI4:
        return "UI4:" + std::to_string(v.ulVal);
    case VT_UINT:
        return "UINT:" + std::to_string(v.uintVal);
    case VT_BOOL:
        return "BOOL:" + std::to_string(v.boolVal);
    case VT_R4:
        std::snprintf(text, sizeof text, "R4:%.9g", v.fltVal);
        return text;
    case VT_R8:
        std::snprintf(text, sizeof text, "R8:%.17g", v.dblVal);
        return text;
    case VT_BSTR:
        return "BSTR:'" + platform::WideToAnsi(v.bstrVal ? platform::FromOleText(v.bstrVal) : u"") + "'";
    default:
        std::snprintf(text, sizeof text, "vt%04X", v.vt);
        return text;
    }
}

// A source variant described in a few characters: "I4:70000", "R8:2.5", "BSTR: 42 ", "BOOL:-1", "EMPTY".
class Source {
public:
    explicit Source(const std::string& text) {
        VariantInit(&value_);
        const auto colon = text.find(':');
        const std::string type = text.substr(0, colon);
        const std::string data = colon == std::string::npos ? "" : text.substr(colon + 1);
        if (type == "EMPTY") return;
        if (type == "NULL") {
            value_.vt = VT_NULL;
        } else if (type == "BSTR") {
            value_.vt = VT_BSTR;
            value_.bstrVal = SysAllocString(platform::AsOleText(platform::AnsiToWide(data).c_str()));
        } else if (type == "R8") {
            value_.vt = VT_R8;
            value_.dblVal = std::stod(data);
        } else if (type == "R4") {
            value_.vt = VT_R4;
            value_.fltVal = std::stof(data);
        } else {
            const long long number = std::stoll(data);
            if (type == "I1") value_.vt = VT_I1, value_.cVal = static_cast<CHAR>(number);
            if (type == "I2") value_.vt = VT_I2, value_.iVal = static_cast<SHORT>(number);
            if (type == "UI2") value_.vt = VT_UI2, value_.uiVal = static_cast<USHORT>(number);
            if (type == "I4") value_.vt = VT_I4, value_.lVal = static_cast<LONG>(number);
            if (type == "UI1") value_.vt = VT_UI1, value_.bVal = static_cast<BYTE>(number);
            if (type == "UI4") value_.vt = VT_UI4, value_.ulVal = static_cast<ULONG>(number);
            if (type == "BOOL") value_.vt = VT_BOOL, value_.boolVal = static_cast<VARIANT_BOOL>(number);
        }
    }
    ~Source() { VariantClear(&value_); }
    VARIANT& Value() { return value_; }

private:
    VARIANT value_;
};

struct Case {
    const char* source;
    VARTYPE target;
    HRESULT result;
    const char* value; // the destination afterwards; unchanged ("I4:-99") on failure
};

const Case kCases[] = {
    // Integers between widths: the range is checked.
    {"I4:32767", VT_I2, S_OK, "I2:32767"},
    {"I4:32768", VT_I2, DISP_E_OVERFLOW, "I4:-99"},
    {"I4:-32769", VT_I2, DISP_E_OVERFLOW, "I4:-99"},
    {"I4:-1", VT_UI1, DISP_E_OVERFLOW, "I4:-99"},
    {"I4:70000", VT_UI2, DISP_E_OVERFLOW, "I4:-99"},
    {"I2:-1", VT_UI4, DISP_E_OVERFLOW, "I4:-99"},
    // ... but between the signed and unsigned type of one width the bits are kept.
    {"I4:-1", VT_UI4, S_OK, "UI4:4294967295"},
    {"UI4:4294967295", VT_I4, S_OK, "I4:-1"},
    {"UI4:4294967295", VT_INT, S_OK, "INT:-1"},
    {"I4:-2", VT_UINT, S_OK, "UINT:4294967294"},
    {"I2:-1", VT_UI2, S_OK, "UI2:65535"},
    {"I1:-5", VT_UI1, S_OK, "UI1:251"},
    {"UI1:200", VT_I1, S_OK, "I1:-56"},
    {"UI1:200", VT_INT, S_OK, "INT:200"},
    {"I2:-3", VT_I4, S_OK, "I4:-3"},
    // Floating to integer: nearest, halves to even, then the range.
    {"R8:2.5", VT_I4, S_OK, "I4:2"},
    {"R8:3.5", VT_I4, S_OK, "I4:4"},
    {"R8:-2.5", VT_I4, S_OK, "I4:-2"},
    {"R8:2.4999", VT_I2, S_OK, "I2:2"},
    {"R8:-0.5", VT_UI1, S_OK, "UI1:0"},
    {"R8:254.5", VT_UI1, S_OK, "UI1:254"},
    {"R8:255.5", VT_UI1, DISP_E_OVERFLOW, "I4:-99"},
    {"R8:-32768.5", VT_I2, S_OK, "I2:-32768"},
    {"R8:32767.5", VT_I2, DISP_E_OVERFLOW, "I4:-99"},
    {"R8:1e20", VT_I4, DISP_E_OVERFLOW, "I4:-99"},
    {"R4:1.5", VT_I2, S_OK, "I2:2"},
    // Between the floating types.
    {"R8:0.25", VT_R4, S_OK, "R4:0.25"},
    {"R8:1e300", VT_R4, DISP_E_OVERFLOW, "I4:-99"},
    {"I4:-7", VT_R8, S_OK, "R8:-7"},
    // Truth values: true is all bits set, any nonzero number is true.
    {"BOOL:-1", VT_I2, S_OK, "I2:-1"},
    {"BOOL:-1", VT_UI1, S_OK, "UI1:255"},
    {"BOOL:-1", VT_UI4, S_OK, "UI4:4294967295"},
    {"BOOL:-1", VT_R8, S_OK, "R8:-1"},
    {"BOOL:0", VT_I4, S_OK, "I4:0"},
    {"I4:5", VT_BOOL, S_OK, "BOOL:-1"},
    {"I2:0", VT_BOOL, S_OK, "BOOL:0"},
    {"R8:0.1", VT_BOOL, S_OK, "BOOL:-1"},
    // Empty is zero, false and the empty text; null converts to nothing.
    {"EMPTY", VT_I4, S_OK, "I4:0"},
    {"EMPTY", VT_BOOL, S_OK, "BOOL:0"},
    {"EMPTY", VT_BSTR, S_OK, "BSTR:''"},
    {"NULL", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"NULL", VT_BSTR, DISP_E_TYPEMISMATCH, "I4:-99"},
    // Plain decimal text.
    {"BSTR:42", VT_I4, S_OK, "I4:42"},
    {"BSTR: 42 ", VT_I4, S_OK, "I4:42"},
    {"BSTR:-7", VT_I2, S_OK, "I2:-7"},
    {"BSTR:+7", VT_UI1, S_OK, "UI1:7"},
    {"BSTR:2.5", VT_I4, S_OK, "I4:2"},
    {"BSTR:1e3", VT_I4, S_OK, "I4:1000"},
    {"BSTR:1.5", VT_R8, S_OK, "R8:1.5"},
    {"BSTR:.5", VT_R8, S_OK, "R8:0.5"},
    {"BSTR:70000", VT_I2, DISP_E_OVERFLOW, "I4:-99"},
    {"BSTR:1e999", VT_I4, DISP_E_OVERFLOW, "I4:-99"},
    {"BSTR:-1", VT_UI2, DISP_E_OVERFLOW, "I4:-99"},
    {"BSTR:", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:   ", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:abc", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:4 2", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:12a", VT_R8, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:1e", VT_R8, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:True", VT_BOOL, S_OK, "BOOL:-1"},
    {"BSTR:false", VT_BOOL, S_OK, "BOOL:0"},
    {"BSTR:0", VT_BOOL, S_OK, "BOOL:0"},
    {"BSTR:2", VT_BOOL, S_OK, "BOOL:-1"},
    {"BSTR:yes", VT_BOOL, DISP_E_TYPEMISMATCH, "I4:-99"},
    // Blanks around a number: spaces, tabs, line ends; also between the sign and the digits.
    {"BSTR:\t42\r\n", VT_I4, S_OK, "I4:42"},
    {"BSTR:- 5", VT_I4, S_OK, "I4:-5"},
    {"BSTR:1e3 ", VT_I4, S_OK, "I4:1000"},
    // Hexadecimal and octal text, either case, blanks around it.
    {"BSTR:&H10", VT_I4, S_OK, "I4:16"},
    {"BSTR:&h1f", VT_I4, S_OK, "I4:31"},
    {"BSTR:&O17", VT_I4, S_OK, "I4:15"},
    {"BSTR:&o17", VT_I2, S_OK, "I2:15"},
    {"BSTR: &H1F ", VT_I2, S_OK, "I2:31"},
    {"BSTR:\t&H1F\t", VT_I2, S_OK, "I2:31"},
    {"BSTR:&H10", VT_R8, S_OK, "R8:16"},
    {"BSTR:&H10", VT_R4, S_OK, "R4:16"},
    {"BSTR:&HFFFF", VT_R8, S_OK, "R8:65535"},
    {"BSTR:&H10", VT_BOOL, S_OK, "BOOL:-1"},
    {"BSTR:&H0", VT_BOOL, S_OK, "BOOL:0"},
    {"BSTR:&H10", VT_BSTR, S_OK, "BSTR:'&H10'"},
    // ... a bit pattern that fits the width: signed types take it as two's complement.
    {"BSTR:&HFFFF", VT_I2, S_OK, "I2:-1"},
    {"BSTR:&H8000", VT_I2, S_OK, "I2:-32768"},
    {"BSTR:&HFFFF", VT_I4, S_OK, "I4:65535"},
    {"BSTR:&HFFFFFFFF", VT_I4, S_OK, "I4:-1"},
    {"BSTR:&H80000000", VT_I4, S_OK, "I4:-2147483648"},
    {"BSTR:&HFFFFFFFF", VT_UI4, S_OK, "UI4:4294967295"},
    {"BSTR:&HFF", VT_UI1, S_OK, "UI1:255"},
    {"BSTR:&HFF", VT_I1, S_OK, "I1:-1"},
    {"BSTR:&HFFFF", VT_UI2, S_OK, "UI2:65535"},
    {"BSTR:&O177777", VT_I2, S_OK, "I2:-1"},
    {"BSTR:&O37777777777", VT_I4, S_OK, "I4:-1"},
    {"BSTR:&H10000", VT_I2, DISP_E_OVERFLOW, "I4:-99"},
    {"BSTR:&H100", VT_UI1, DISP_E_OVERFLOW, "I4:-99"},
    {"BSTR:&H100000000", VT_I4, DISP_E_OVERFLOW, "I4:-99"},
    // ... a sign in front does not count.
    {"BSTR:-&H10", VT_I4, S_OK, "I4:16"},
    {"BSTR:+&H10", VT_I4, S_OK, "I4:16"},
    // ... and nothing but digits of the base after the prefix.
    {"BSTR:&H", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:&H1G", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:&O8", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:&O78", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:&10", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:&H 10", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:& H10", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    {"BSTR:&H1.5", VT_I4, DISP_E_TYPEMISMATCH, "I4:-99"},
    // Numbers to text.
    {"I4:-123", VT_BSTR, S_OK, "BSTR:'-123'"},
    {"UI4:4294967295", VT_BSTR, S_OK, "BSTR:'4294967295'"},
    {"R8:2.5", VT_BSTR, S_OK, "BSTR:'2.5'"},
    {"R8:-0.125", VT_BSTR, S_OK, "BSTR:'-0.125'"},
    {"R4:0.1", VT_BSTR, S_OK, "BSTR:'0.1'"},
    {"BOOL:-1", VT_BSTR, S_OK, "BSTR:'-1'"},
    {"BSTR:as is", VT_BSTR, S_OK, "BSTR:'as is'"},
    // To empty: anything.
    {"I4:5", VT_EMPTY, S_OK, "EMPTY"},
};

TEST(VariantCoercion, ConvertsAsTheSystemDoes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.source) + " to vt " + std::to_string(c.target));
        Source source(c.source);
        VARIANT destination;
        VariantInit(&destination);
        destination.vt = VT_I4;
        destination.lVal = -99;
        EXPECT_EQ(platform::ChangeVariantType(&destination, &source.Value(), c.target), c.result);
        EXPECT_EQ(Describe(destination), c.value);
        VariantClear(&destination);
    }
}

TEST(VariantCoercion, ReadsThroughReferencesAndLeavesTheReferencedValueAlone) {
    SHORT number = -3;
    VARIANT byReference;
    VariantInit(&byReference);
    byReference.vt = VT_BYREF | VT_I2;
    byReference.piVal = &number;
    Source text("BSTR:12");
    VARIANT throughVariant;
    VariantInit(&throughVariant);
    throughVariant.vt = VT_BYREF | VT_VARIANT;
    throughVariant.pvarVal = &text.Value();

    VARIANT destination;
    VariantInit(&destination);
    EXPECT_EQ(platform::ChangeVariantType(&destination, &byReference, VT_I4), S_OK);
    EXPECT_EQ(Describe(destination), "I4:-3");
    EXPECT_EQ(platform::ChangeVariantType(&destination, &throughVariant, VT_I2), S_OK);
    EXPECT_EQ(Describe(destination), "I2:12");
    EXPECT_EQ(platform::ChangeVariantType(&destination, &throughVariant, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(destination), "BSTR:'12'");
    EXPECT_NE(destination.bstrVal, text.Value().bstrVal); // a copy: each side frees its own
    VariantClear(&destination);
    EXPECT_EQ(number, -3);
    EXPECT_EQ(Describe(text.Value()), "BSTR:'12'");
}

TEST(VariantCoercion, ConvertsInPlaceFreeingTheTextItReplaces) {
    Source text("BSTR: 17");
    EXPECT_EQ(platform::ChangeVariantType(&text.Value(), &text.Value(), VT_I4), S_OK);
    EXPECT_EQ(Describe(text.Value()), "I4:17");
    Source number("R8:1.25");
    EXPECT_EQ(platform::ChangeVariantType(&number.Value(), &number.Value(), VT_BSTR), S_OK);
    EXPECT_EQ(Describe(number.Value()), "BSTR:'1.25'");
}

} // namespace
