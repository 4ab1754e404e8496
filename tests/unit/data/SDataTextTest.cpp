// Text forms of SData: reading decimal and hexadecimal text into each type, the float reader, the text and
// hexadecimal forms of a value, the length-limited buffer form and the leading-zero filter.
#include "SDataTestValues.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The protected members, reached the way a host's subclass would.
class ExposedSData : public SData {
public:
    using SData::SetFloat;
    using SData::ZeroFilter;
};

// What each type holds before a text is read: 42, so that an unchanged value is told from a stored one.
Bytes4 SeedFor(TD_TYPE type) {
    if (type == TD_FLOAT) return {{0x00, 0x00, 0x28, 0x42}};
    return {{0x2A, 0x00, 0x00, 0x00}};
}

double ValueOf(const SData& value) {
    double number = -1234.5;
    value.GetData(number);
    return number;
}

// Reads the text through both entry points, each from the seed with an older error on record.
void ExpectTextRead(TD_TYPE type, const std::string& text, SDATA_ERR outcome, double expected) {
    SCOPED_TRACE(::testing::Message() << NameOf(type) << " \"" << text << "\"");
    for (const bool through_pointer : {false, true}) {
        SCOPED_TRACE(through_pointer ? "SetData(const char*)" : "SetData(std::string&)");
        SData value = Raw(type, SeedFor(type));
        RecordTextError(value);
        std::string argument = text;
        EXPECT_EQ(through_pointer ? value.SetData(argument.c_str()) : value.SetData(argument), outcome);
        EXPECT_EQ(value.LastError(), outcome);
        EXPECT_EQ(argument, text);
        EXPECT_EQ(value.GetType(), type);
        if (outcome == SD_ERR_TEXT || outcome == SD_ERR_TYPE)
            EXPECT_EQ(BytesOf(value), SeedFor(type));
        else
            EXPECT_EQ(ValueOf(value), expected);
    }
}

// ---- Integer text
// ------------------------------------------------------------------------------------------

struct IntegerTextCase {
    TD_TYPE type;
    const char* text;
    SDATA_ERR outcome;
    double value; // ignored when the text is refused
};

const IntegerTextCase kIntegerTexts[] = {
    {TD_BYTE, "255", SD_OK, 255},
    {TD_BYTE, "256", SD_ERR_MAX, 255},
    {TD_BYTE, "-1", SD_ERR_MAX, 255},
    {TD_BYTE, "0xff", SD_OK, 255},
    {TD_BYTE, "0X1f", SD_OK, 31},
    {TD_BYTE, "  0x10", SD_OK, 16},
    {TD_BYTE, " 12", SD_OK, 12},
    {TD_BYTE, "\t\n\v\f\r 7", SD_OK, 7},
    {TD_BYTE, "+7", SD_OK, 7},
    {TD_BYTE, "-0", SD_OK, 0},
    {TD_BYTE, "012", SD_OK, 12},
    {TD_BYTE, "000000000000000000000255", SD_OK, 255},
    {TD_BYTE, "0x00000000000FF", SD_OK, 255},
    {TD_BYTE, "12 ", SD_ERR_TEXT, 0},
    {TD_BYTE, "1.5", SD_ERR_TEXT, 0},
    {TD_BYTE, "1e2", SD_ERR_TEXT, 0},
    {TD_BYTE, "+", SD_ERR_TEXT, 0},
    {TD_BYTE, "-", SD_ERR_TEXT, 0},
    {TD_BYTE, "--1", SD_ERR_TEXT, 0},
    {TD_BYTE, "+-1", SD_ERR_TEXT, 0},
    {TD_BYTE, "1 2", SD_ERR_TEXT, 0},
    {TD_BYTE, "abc", SD_ERR_TEXT, 0},
    {TD_BYTE, "0x1g", SD_ERR_TEXT, 0},
    {TD_BYTE, "0x+1", SD_ERR_TEXT, 0},
    {TD_BYTE, "0x100000000", SD_ERR_TEXT, 0},
    {TD_BOOL, "1", SD_OK, 1},
    {TD_BOOL, "0", SD_OK, 0},
    {TD_BOOL, "2", SD_ERR_MAX, 1},
    {TD_BOOL, "-1", SD_ERR_MAX, 1},
    {TD_BOOL, "0x01", SD_OK, 1},
    {TD_BOOL, "true", SD_ERR_TEXT, 0},
    {TD_WORD, "65536", SD_ERR_MAX, 65535},
    {TD_WORD, "-1", SD_ERR_MAX, 65535},
    {TD_WORD, "0x10000", SD_ERR_MAX, 65535},
    {TD_DWORD, "-1", SD_OK, 4294967295.0},
    {TD_DWORD, "4294967295", SD_OK, 4294967295.0},
    {TD_DWORD, "-4294967295", SD_OK, 1},
    {TD_DWORD, "0xDeadBeef", SD_OK, 3735928559.0},
    {TD_DWORD, "0xFFFFFFFF", SD_OK, 4294967295.0},
    {TD_DWORD, "4294967296", SD_ERR_TEXT, 0},
    {TD_DWORD, "-4294967296", SD_ERR_TEXT, 0},
    {TD_DWORD, "99999999999999999999999", SD_ERR_TEXT, 0},
    {TD_CHAR, "0xFF", SD_OK, -1},
    {TD_CHAR, "0x80", SD_OK, -128},
    {TD_CHAR, "0x7F", SD_OK, 127},
    {TD_CHAR, "0x100", SD_ERR_MAX, 127},
    {TD_CHAR, "0xFFFFFFFF", SD_ERR_MAX, 127},
    {TD_CHAR, "-128", SD_OK, -128},
    {TD_CHAR, "-129", SD_ERR_MIN, -128},
    {TD_CHAR, "128", SD_ERR_MAX, 127},
    {TD_CHAR, "2147483647", SD_ERR_MAX, 127},
    {TD_CHAR, "-2147483648", SD_ERR_MIN, -128},
    {TD_CHAR, "2147483648", SD_ERR_TEXT, 0},
    {TD_CHAR, "-2147483649", SD_ERR_TEXT, 0},
    {TD_SHORT, "0xFFFF", SD_OK, -1},
    {TD_SHORT, "0x8000", SD_OK, -32768},
    {TD_SHORT, "0x7FFF", SD_OK, 32767},
    {TD_SHORT, "0x10000", SD_ERR_MAX, 32767},
    {TD_SHORT, "40000", SD_ERR_MAX, 32767},
    {TD_SHORT, "-32769", SD_ERR_MIN, -32768},
    {TD_LONG, "0x80000000", SD_OK, -2147483648.0},
    {TD_LONG, "0xFFFFFFFF", SD_OK, -1},
    {TD_LONG, "0x7FFFFFFF", SD_OK, 2147483647},
    {TD_LONG, "0x3F800000", SD_OK, 1065353216},
    {TD_LONG, "-2147483648", SD_OK, -2147483648.0},
    {TD_LONG, "2147483648", SD_ERR_TEXT, 0},
    {TD_LONG, "-2147483649", SD_ERR_TEXT, 0},
    {TD_LONG, "0x100000000", SD_ERR_TEXT, 0},
    {TD_HEX8, "255", SD_OK, 255},
    {TD_HEX8, "0x1FF", SD_ERR_MAX, 255},
    {TD_HEX8, "-1", SD_ERR_MAX, 255},
    {TD_HEX16, "0xBEEF", SD_OK, 48879},
    {TD_HEX16, "48879", SD_OK, 48879},
    {TD_HEX32, "-1", SD_OK, 4294967295.0},
    {TD_HEX32, "0x80000000", SD_OK, 2147483648.0},
};

TEST(SDataReadText, IntegerTextsForEachType) {
    for (const IntegerTextCase& c : kIntegerTexts)
        ExpectTextRead(c.type, c.text, c.outcome, c.value);
}

TEST(SDataReadText, MalformedTextsFailForEveryType) {
    const char* const texts[] = {"0x 1F", "-0x10", "0x-5", "0x0x5",      "00x5", "\t0x1F",
                                 "0x1F ", "- 5",   "0x",   "0X",         " 0x",  "x1F",
                                 "0x1F-", "5-",    ".",    "0x3F800000 "};
    for (const TD_TYPE type : kIntegerTags)
        for (const char* text : texts)
            ExpectTextRead(type, text, SD_ERR_TEXT, 0);
    for (const char* text : texts)
        ExpectTextRead(TD_FLOAT, text, SD_ERR_TEXT, 0);
}

TEST(SDataReadText, BlankTextLeavesEveryValueAsItWas) {
    for (const TD_TYPE type : kEveryTag) {
        for (const char* text : {"", " ", "     "}) {
            SCOPED_TRACE(::testing::Message() << NameOf(type) << " \"" << text << "\"");
            SData value = Raw(type, {{0x01, 0x02, 0x03, 0x04}});
            RecordTextError(value);
            EXPECT_EQ(value.SetData(text), SD_OK);
            EXPECT_EQ(value.LastError(), SD_OK);
            EXPECT_EQ(BytesOf(value), (Bytes4{{0x01, 0x02, 0x03, 0x04}}));
        }
    }
}

TEST(SDataReadText, UntypedValueReportsABrokenPrefixBeforeTheMissingType) {
    struct Case {
        const char* text;
        SDATA_ERR outcome;
    };
    const Case cases[] = {
        {"5", SD_ERR_TYPE},     {"0x5", SD_ERR_TYPE},  {"0xZZ", SD_ERR_TYPE},
        {"-0x10", SD_ERR_TYPE}, {"abc", SD_ERR_TYPE},  {"1.5", SD_ERR_TYPE},
        {"0x", SD_ERR_TEXT},    {"  0X", SD_ERR_TEXT}, {"0x 5", SD_ERR_TEXT},
    };
    for (const TD_TYPE type : {TD_NONE, TD_TYPE(12)})
        for (const Case& c : cases)
            ExpectTextRead(type, c.text, c.outcome, 0);
}

TEST(SDataReadText, AFailedTextDoesNotSpoilTheNextOne) {
    SData value(0ul);
    EXPECT_EQ(value.SetData("4294967296"), SD_ERR_TEXT);
    EXPECT_EQ(ValueOf(value), 0);
    EXPECT_EQ(value.SetData("5"), SD_OK);
    EXPECT_EQ(ValueOf(value), 5);
}

TEST(SDataReadText, CharactersAfterANulCountInAStringButEndAPointer) {
    struct Case {
        TD_TYPE type;
        Bytes4 before_nul; // what the characters before the NUL give
    };
    const Case cases[] = {
        {TD_BYTE, {{0x01, 0x00, 0x00, 0x00}}},
        {TD_FLOAT, {{0x00, 0x00, 0x80, 0x3F}}},
        {TD_HEX16, {{0x01, 0x00, 0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        for (const std::string& text : {"1\0"s, "1\0005"s, "1\0e5"s, " 1\0 "s}) {
            SCOPED_TRACE(::testing::Message() << NameOf(c.type) << " " << ::testing::PrintToString(text));
            SData value = Raw(c.type, SeedFor(c.type));
            std::string argument = text;
            EXPECT_EQ(value.SetData(argument), SD_ERR_TEXT);
            EXPECT_EQ(BytesOf(value), SeedFor(c.type));
            EXPECT_EQ(value.SetData(argument.c_str()), SD_OK);
            EXPECT_EQ(BytesOf(value), c.before_nul);
        }
    }
}

// ---- Float text
// --------------------------------------------------------------------------------------------

struct FloatTextCase {
    const char* text;
    SDATA_ERR outcome;
    Bytes4 result; // the seed 42 when the text is refused
};

constexpr Bytes4 kFloat42{{0x00, 0x00, 0x28, 0x42}};
constexpr Bytes4 kFloatMaxBytes{{0xFF, 0xFF, 0x7F, 0x7F}};
constexpr Bytes4 kFloatLowestBytes{{0xFF, 0xFF, 0x7F, 0xFF}};

const FloatTextCase kFloatTexts[] = {
    {"  -2.5e3", SD_OK, {{0x00, 0x40, 0x1C, 0xC5}}},
    {"1.5d3", SD_OK, {{0x00, 0x80, 0xBB, 0x44}}},
    {"1.5D+3", SD_OK, {{0x00, 0x80, 0xBB, 0x44}}},
    {"2E-1", SD_OK, {{0xCD, 0xCC, 0x4C, 0x3E}}},
    {".5", SD_OK, {{0x00, 0x00, 0x00, 0x3F}}},
    {"5.", SD_OK, {{0x00, 0x00, 0xA0, 0x40}}},
    {"+.5e-1", SD_OK, {{0xCD, 0xCC, 0x4C, 0x3D}}},
    {" \t\n1e5", SD_OK, {{0x00, 0x50, 0xC3, 0x47}}},
    {"007", SD_OK, {{0x00, 0x00, 0xE0, 0x40}}},
    {"-0", SD_OK, {{0x00, 0x00, 0x00, 0x80}}},
    {"0e400", SD_OK, {{0x00, 0x00, 0x00, 0x00}}},
    {"0.000e-99999999999999999999", SD_OK, {{0x00, 0x00, 0x00, 0x00}}},
    {"12345678901234567890123456789", SD_OK, {{0x6D, 0x90, 0x1F, 0x6E}}},
    {"3.4028234e38", SD_OK, kFloatMaxBytes},
    {"3.4028235e38", SD_ERR_MAX, kFloatMaxBytes},
    {"1e39", SD_ERR_MAX, kFloatMaxBytes},
    {"-1e39", SD_ERR_MIN, kFloatLowestBytes},
    {"1e-50", SD_OK, {{0x00, 0x00, 0x00, 0x00}}},
    {"1e-310", SD_OK, {{0x00, 0x00, 0x00, 0x00}}},
    {"-1e-310", SD_OK, {{0x00, 0x00, 0x00, 0x80}}},
    {"0x3f800000", SD_OK, {{0x00, 0x00, 0x80, 0x3F}}},
    {"0X3F800000", SD_OK, {{0x00, 0x00, 0x80, 0x3F}}},
    {"  0x3F800000", SD_OK, {{0x00, 0x00, 0x80, 0x3F}}},
    {"0x00000001", SD_OK, {{0x01, 0x00, 0x00, 0x00}}},
    {"0x80000000", SD_OK, {{0x00, 0x00, 0x00, 0x80}}},
    {"0x7F800000", SD_ERR_MAX, kFloatMaxBytes},
    {"0xFF800000", SD_ERR_MIN, kFloatLowestBytes},
    {"0x7FC00000", SD_ERR_MAX, kFloatMaxBytes},
    {"0xFFC00001", SD_ERR_MAX, kFloatMaxBytes},
    {"1e", SD_ERR_TEXT, kFloat42},
    {"1e+", SD_ERR_TEXT, kFloat42},
    {"e5", SD_ERR_TEXT, kFloat42},
    {"d5", SD_ERR_TEXT, kFloat42},
    {"-", SD_ERR_TEXT, kFloat42},
    {"+", SD_ERR_TEXT, kFloat42},
    {"-.", SD_ERR_TEXT, kFloat42},
    {"inf", SD_ERR_TEXT, kFloat42},
    {"-inf", SD_ERR_TEXT, kFloat42},
    {"infinity", SD_ERR_TEXT, kFloat42},
    {"nan", SD_ERR_TEXT, kFloat42},
    {"1e400", SD_ERR_TEXT, kFloat42},
    {"-1e400", SD_ERR_TEXT, kFloat42},
    {"1e-400", SD_ERR_TEXT, kFloat42},
    {"1e-99999999999999999999", SD_ERR_TEXT, kFloat42},
    {"1.5.2", SD_ERR_TEXT, kFloat42},
    {"1,5", SD_ERR_TEXT, kFloat42},
    {"1e5 ", SD_ERR_TEXT, kFloat42},
    {"1e5x", SD_ERR_TEXT, kFloat42},
    {"1.5f", SD_ERR_TEXT, kFloat42},
    {"1e2.5", SD_ERR_TEXT, kFloat42},
    {"1 e5", SD_ERR_TEXT, kFloat42},
    {"1.5e+-3", SD_ERR_TEXT, kFloat42},
    {"--1", SD_ERR_TEXT, kFloat42},
    {"0x1.8p1", SD_ERR_TEXT, kFloat42},
    {"0x3F80", SD_ERR_TEXT, kFloat42},
    {"0x3F8000000", SD_ERR_TEXT, kFloat42},
    {"0x3F80000G", SD_ERR_TEXT, kFloat42},
};

TEST(SDataReadText, FloatTextsStoreTheExactBitPattern) {
    for (const FloatTextCase& c : kFloatTexts) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\"");
        SData value = Raw(TD_FLOAT, kFloat42);
        RecordTextError(value);
        EXPECT_EQ(value.SetData(c.text), c.outcome);
        EXPECT_EQ(value.LastError(), c.outcome);
        EXPECT_EQ(BytesOf(value), c.result);
    }
}

TEST(SDataSetFloat, ReadsOnlyFloatsInBaseTenOrSixteen) {
    struct Case {
        const char* name;
        TD_TYPE type;
        const char* text;
        int base;
        SDATA_ERR outcome;
        Bytes4 result;
    };
    const Bytes4 seed = SeedFor(TD_FLOAT);
    const Case cases[] = {
        {"bit pattern", TD_FLOAT, "3F800000", 16, SD_OK, {{0x00, 0x00, 0x80, 0x3F}}},
        {"bit pattern in lower case", TD_FLOAT, "bf800000", 16, SD_OK, {{0x00, 0x00, 0x80, 0xBF}}},
        {"bit pattern of infinity", TD_FLOAT, "7F800000", 16, SD_ERR_MAX, kFloatMaxBytes},
        {"bit pattern with its prefix", TD_FLOAT, "0x3F800000", 16, SD_ERR_TEXT, seed},
        {"seven digits", TD_FLOAT, "3F80000", 16, SD_ERR_TEXT, seed},
        {"leading space", TD_FLOAT, " 3F800000", 16, SD_ERR_TEXT, seed},
        {"decimal", TD_FLOAT, "1.5", 10, SD_OK, {{0x00, 0x00, 0xC0, 0x3F}}},
        {"decimal given a pattern", TD_FLOAT, "0x3F800000", 10, SD_ERR_TEXT, seed},
        {"empty decimal", TD_FLOAT, "", 10, SD_ERR_TEXT, seed},
        {"base 8", TD_FLOAT, "1.5", 8, SD_ERR_TYPE, seed},
        {"base 0", TD_FLOAT, "1.5", 0, SD_ERR_TYPE, seed},
        {"long value", TD_LONG, "1.5", 10, SD_ERR_TYPE, seed},
        {"long value and bad base", TD_LONG, "1.5", 8, SD_ERR_TYPE, seed},
        {"untyped value", TD_NONE, "3F800000", 16, SD_ERR_TYPE, seed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExposedSData value;
        value.SetType(c.type);
        value.BufferSet(reinterpret_cast<const char*>(seed.b));
        RecordTextError(value);
        std::string text = c.text;
        EXPECT_EQ(value.SetFloat(text, c.base), c.outcome);
        EXPECT_EQ(value.LastError(), c.outcome);
        EXPECT_EQ(BytesOf(value), c.result);
        EXPECT_EQ(text, c.text);
    }
}

// ---- Text forms of a value
// ---------------------------------------------------------------------------------

struct TextFormCase {
    TD_TYPE type;
    Bytes4 bytes;
    const char* text;
    const char* hex;
};

const TextFormCase kTextForms[] = {
    {TD_CHAR, {{0xFF, 0xAA, 0xAA, 0xAA}}, "-1", "0xFF"},
    {TD_CHAR, {{0x80, 0x00, 0x00, 0x00}}, "-128", "0x80"},
    {TD_BOOL, {{0x01, 0xAA, 0xAA, 0xAA}}, "1", "0x01"},
    {TD_BOOL, {{0x00, 0xAA, 0xAA, 0xAA}}, "0", "0x00"},
    {TD_BOOL, {{0xC8, 0x00, 0x00, 0x00}}, "200", "0xC8"},
    {TD_BYTE, {{0xFF, 0xAA, 0xAA, 0xAA}}, "255", "0xFF"},
    {TD_SHORT, {{0xFE, 0xFF, 0xAA, 0xAA}}, "-2", "0xFFFE"},
    {TD_SHORT, {{0x00, 0x80, 0x00, 0x00}}, "-32768", "0x8000"},
    {TD_WORD, {{0xFF, 0xFF, 0xAA, 0xAA}}, "65535", "0xFFFF"},
    {TD_LONG, {{0xFF, 0xFF, 0xFF, 0xFF}}, "-1", "0xFFFFFFFF"},
    {TD_LONG, {{0x00, 0x00, 0x00, 0x80}}, "-2147483648", "0x80000000"},
    {TD_DWORD, {{0xFF, 0xFF, 0xFF, 0xFF}}, "4294967295", "0xFFFFFFFF"},
    {TD_DWORD, {{0xEF, 0xBE, 0xAD, 0xDE}}, "3735928559", "0xDEADBEEF"},
    {TD_HEX8, {{0x0A, 0xAA, 0xAA, 0xAA}}, "0x0A", "0x0A"},
    {TD_HEX16, {{0xFF, 0x00, 0xAA, 0xAA}}, "0x00FF", "0x00FF"},
    {TD_HEX32, {{0xEF, 0xBE, 0xAD, 0xDE}}, "0xDEADBEEF", "0xDEADBEEF"},
    {TD_FLOAT, {{0xCD, 0xCC, 0xCC, 0x3D}}, "0.1", "0x3DCCCCCD"},
    {TD_FLOAT, {{0x00, 0x00, 0x80, 0x3F}}, "1", "0x3F800000"},
    {TD_FLOAT, {{0x00, 0x00, 0x20, 0x40}}, "2.5", "0x40200000"},
    {TD_FLOAT, {{0x00, 0x40, 0x1C, 0xC5}}, "-2500", "0xC51C4000"},
    {TD_FLOAT, {{0xDB, 0x0F, 0x49, 0x40}}, "3.14159", "0x40490FDB"},
    {TD_FLOAT, {{0x00, 0x50, 0xC3, 0x47}}, "100000", "0x47C35000"},
    {TD_FLOAT, {{0x38, 0xB4, 0x96, 0x49}}, "1.23457e+06", "0x4996B438"},
    {TD_FLOAT, {{0x00, 0x24, 0x74, 0x49}}, "1e+06", "0x49742400"},
    {TD_FLOAT, {{0x17, 0xB7, 0xD1, 0x38}}, "0.0001", "0x38D1B717"},
    {TD_FLOAT, {{0xAC, 0xC5, 0x27, 0x37}}, "1e-05", "0x3727C5AC"},
    {TD_FLOAT, {{0xFF, 0xFF, 0x7F, 0x7F}}, "3.40282e+38", "0x7F7FFFFF"},
    {TD_FLOAT, {{0x01, 0x00, 0x00, 0x00}}, "1.4013e-45", "0x00000001"},
    {TD_FLOAT, {{0x00, 0x00, 0x00, 0x80}}, "-0", "0x80000000"},
    // Not numbers a value gets from text or SetData, but raw bytes can hold them; every build shows the same.
    {TD_FLOAT, {{0x00, 0x00, 0x80, 0x7F}}, "inf", "0x7F800000"},
    {TD_FLOAT, {{0x00, 0x00, 0x80, 0xFF}}, "-inf", "0xFF800000"},
    {TD_FLOAT, {{0x00, 0x00, 0xC0, 0x7F}}, "nan", "0x7FC00000"},
    {TD_FLOAT, {{0x00, 0x00, 0xC0, 0xFF}}, "-nan", "0xFFC00000"},
    {TD_NONE, {{0x01, 0x00, 0x00, 0x00}}, "???", "0x???"},
    {TD_TYPE(12), {{0x01, 0x00, 0x00, 0x00}}, "???", "0x???"},
};

TEST(SDataTextForm, DecimalAndHexadecimalFormsReplaceTheString) {
    for (const TextFormCase& c : kTextForms) {
        SCOPED_TRACE(::testing::Message() << NameOf(c.type) << " " << c.bytes);
        const SData value = Raw(c.type, c.bytes);
        std::string text = "stale content";
        value.GetData(&text);
        EXPECT_EQ(text, c.text);
        std::string hex = "stale content";
        value.GetDataHex(&hex);
        EXPECT_EQ(hex, c.hex);
    }
}

TEST(SDataTextForm, BufferGetsTheTextOrTheOverlongMarker) {
    struct Case {
        const char* name;
        TD_TYPE type;
        Bytes4 bytes;
        int len;
        std::string_view buffer; // the whole buffer, which starts as len + 2 (at least 2) bytes of '#'
    };
    const Bytes4 hundred{{100, 0, 0, 0}};
    const Bytes4 dword_max{{0xFF, 0xFF, 0xFF, 0xFF}};
    const Case cases[] = {
        {"fits exactly", TD_BYTE, hundred, 3, "100\0#"sv},
        {"fits with room", TD_BYTE, hundred, 4, "100\0##"sv},
        {"one short", TD_BYTE, hundred, 2, "ee\0#"sv},
        {"one character", TD_BYTE, hundred, 1, "e\0#"sv},
        {"no characters", TD_BYTE, hundred, 0, "\0#"sv},
        {"ten digits fit", TD_DWORD, dword_max, 10, "4294967295\0#"sv},
        {"ten digits in nine", TD_DWORD, dword_max, 9, "eee\0\0\0\0\0\0##"sv},
        {"ten digits in five", TD_DWORD, dword_max, 5, "eee\0\0##"sv},
        {"ten digits in four", TD_DWORD, dword_max, 4, "eee\0##"sv},
        {"ten digits in three", TD_DWORD, dword_max, 3, "eee\0#"sv},
        {"float", TD_FLOAT, {{0xCD, 0xCC, 0xCC, 0x3D}}, 3, "0.1\0#"sv},
        {"hex16", TD_HEX16, {{0xFF, 0x00, 0, 0}}, 6, "0x00FF\0#"sv},
        {"untyped", TD_NONE, hundred, 3, "???\0#"sv},
        {"negative limit writes nothing", TD_BYTE, hundred, -1, "##"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SData value = Raw(c.type, c.bytes);
        std::vector<char> buffer(c.buffer.size(), '#');
        value.GetData(buffer.data(), c.len);
        EXPECT_EQ(std::string_view(buffer.data(), buffer.size()), c.buffer);
    }
}

// ---- Round trips
// -------------------------------------------------------------------------------------------

TEST(SDataRoundTrip, HexadecimalFormReadsBackToTheSameValue) {
    struct Case {
        TD_TYPE type;
        Bytes4 bytes;
    };
    const Case cases[] = {
        {TD_CHAR, {{0x80, 0, 0, 0}}},           {TD_CHAR, {{0xFF, 0, 0, 0}}},
        {TD_CHAR, {{0x7F, 0, 0, 0}}},           {TD_CHAR, {{0x00, 0, 0, 0}}},
        {TD_BOOL, {{0x00, 0, 0, 0}}},           {TD_BOOL, {{0x01, 0, 0, 0}}},
        {TD_BYTE, {{0xFF, 0, 0, 0}}},           {TD_BYTE, {{0x80, 0, 0, 0}}},
        {TD_SHORT, {{0x00, 0x80, 0, 0}}},       {TD_SHORT, {{0xFF, 0xFF, 0, 0}}},
        {TD_SHORT, {{0xFF, 0x7F, 0, 0}}},       {TD_WORD, {{0xFF, 0xFF, 0, 0}}},
        {TD_WORD, {{0x34, 0x12, 0, 0}}},        {TD_LONG, {{0x00, 0x00, 0x00, 0x80}}},
        {TD_LONG, {{0xFF, 0xFF, 0xFF, 0xFF}}},  {TD_LONG, {{0xFF, 0xFF, 0xFF, 0x7F}}},
        {TD_DWORD, {{0xFF, 0xFF, 0xFF, 0xFF}}}, {TD_DWORD, {{0x78, 0x56, 0x34, 0x12}}},
        {TD_FLOAT, {{0x00, 0x00, 0x80, 0x3F}}}, {TD_FLOAT, {{0xFF, 0xFF, 0x7F, 0x7F}}},
        {TD_FLOAT, {{0xFF, 0xFF, 0x7F, 0xFF}}}, {TD_FLOAT, {{0x01, 0x00, 0x00, 0x00}}},
        {TD_FLOAT, {{0x00, 0x00, 0x00, 0x80}}}, {TD_FLOAT, {{0xCD, 0xCC, 0xCC, 0x3D}}},
        {TD_FLOAT, {{0x00, 0x00, 0x00, 0x00}}}, {TD_HEX8, {{0xFF, 0, 0, 0}}},
        {TD_HEX16, {{0xEF, 0xBE, 0, 0}}},       {TD_HEX32, {{0xEF, 0xBE, 0xAD, 0xDE}}},
    };
    for (const Case& c : cases) {
        const SData original = Raw(c.type, c.bytes);
        std::string hex;
        original.GetDataHex(&hex);
        SCOPED_TRACE(::testing::Message() << NameOf(c.type) << " " << hex);
        SData copy;
        copy.SetType(c.type);
        EXPECT_EQ(copy.SetData(hex), SD_OK);
        EXPECT_EQ(BytesOf(copy), c.bytes);

        if (c.type != TD_FLOAT) {
            std::string decimal;
            original.GetData(&decimal);
            SData from_decimal;
            from_decimal.SetType(c.type);
            EXPECT_EQ(from_decimal.SetData(decimal), SD_OK) << decimal;
            EXPECT_EQ(BytesOf(from_decimal), c.bytes) << decimal;
        }
    }
}

// ---- Leading zeros
// -----------------------------------------------------------------------------------------

TEST(SDataZeroFilter, StripsTheLeadingZerosAndTheSpacesBeforeThem) {
    struct Case {
        const char* text;
        const char* filtered;
    };
    const Case cases[] = {
        {"000", "0"},    {"   ", "0"},  {"", ""},       {"0", "0"},       {"  00", "0"},
        {" 12", " 12"},  {"12", "12"},  {"100", "100"}, {"\t00", "\t00"}, {"007", "7"},
        {"0x1F", "x1F"}, {"0.5", ".5"}, {"  007", "7"}, {"0 0", " 0"},    {"-007", "-007"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.text << "\"");
        ExposedSData value;
        std::string text = c.text;
        value.ZeroFilter(text);
        EXPECT_EQ(text, c.filtered);
    }
}

} // namespace
