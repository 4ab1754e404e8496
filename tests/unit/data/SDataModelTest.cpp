// The numeric side of SData: construction, limits, reads, clamped stores, type changes, copies between
// types, equality, raw bytes and which operations record their outcome.
#include "SDataTestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr double kFloatMax = 3.4028234663852886e38;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr Bytes4 kFilled{{0xAA, 0xAA, 0xAA, 0xAA}};

// ---- Construction and assignment -------------------------------------------------------------------------

struct ConstructionCase {
    const char* name;
    SData (*make)();
    TD_TYPE type;
    Bytes4 bytes;
};

const ConstructionCase kConstructions[] = {
    {"default", [] { return SData(); }, TD_NONE, {{0x00, 0x00, 0x00, 0x00}}},
    {"char -1", [] { return SData(char(-1)); }, TD_CHAR, {{0xFF, 0x00, 0x00, 0x00}}},
    {"char 127", [] { return SData(char(127)); }, TD_CHAR, {{0x7F, 0x00, 0x00, 0x00}}},
    {"bool true", [] { return SData(true); }, TD_BOOL, {{0x01, 0x00, 0x00, 0x00}}},
    {"bool false", [] { return SData(false); }, TD_BOOL, {{0x00, 0x00, 0x00, 0x00}}},
    {"unsigned char 200", [] { return SData(static_cast<unsigned char>(200)); }, TD_BYTE, {{0xC8, 0, 0, 0}}},
    {"short -2", [] { return SData(short(-2)); }, TD_SHORT, {{0xFE, 0xFF, 0x00, 0x00}}},
    {"unsigned short 0xBEEF",
     [] { return SData(static_cast<unsigned short>(0xBEEF)); },
     TD_WORD,
     {{0xEF, 0xBE, 0x00, 0x00}}},
    {"long -5", [] { return SData(long(-5)); }, TD_LONG, {{0xFB, 0xFF, 0xFF, 0xFF}}},
    {"unsigned long 0xDEADBEEF", [] { return SData(0xDEADBEEFul); }, TD_DWORD, {{0xEF, 0xBE, 0xAD, 0xDE}}},
    {"float 1", [] { return SData(1.0f); }, TD_FLOAT, {{0x00, 0x00, 0x80, 0x3F}}},
    {"float -2.5", [] { return SData(-2.5f); }, TD_FLOAT, {{0x00, 0x00, 0x20, 0xC0}}},
};

TEST(SDataConstruction, SetsTheTagAndLittleEndianBytesWithZeroSpareBytes) {
    for (const ConstructionCase& c : kConstructions) {
        SCOPED_TRACE(c.name);
        SData value = c.make();
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_EQ(BytesOf(value), c.bytes);
        EXPECT_EQ(value.LastError(), SD_OK);
    }
}

struct AssignmentCase {
    const char* name;
    void (*assign)(SData&);
    TD_TYPE type;
    Bytes4 bytes;
};

const AssignmentCase kAssignments[] = {
    {"char -1", [](SData& v) { v = char(-1); }, TD_CHAR, {{0xFF, 0xAA, 0xAA, 0xAA}}},
    {"bool true", [](SData& v) { v = true; }, TD_BOOL, {{0x01, 0xAA, 0xAA, 0xAA}}},
    {"bool false", [](SData& v) { v = false; }, TD_BOOL, {{0x00, 0xAA, 0xAA, 0xAA}}},
    {"unsigned char 7",
     [](SData& v) { v = static_cast<unsigned char>(7); },
     TD_BYTE,
     {{0x07, 0xAA, 0xAA, 0xAA}}},
    {"short -2", [](SData& v) { v = short(-2); }, TD_SHORT, {{0xFE, 0xFF, 0xAA, 0xAA}}},
    {"unsigned short 0x1234",
     [](SData& v) { v = static_cast<unsigned short>(0x1234); },
     TD_WORD,
     {{0x34, 0x12, 0xAA, 0xAA}}},
    {"long 0x01020304", [](SData& v) { v = long(0x01020304); }, TD_LONG, {{0x04, 0x03, 0x02, 0x01}}},
    {"unsigned long 1", [](SData& v) { v = 1ul; }, TD_DWORD, {{0x01, 0x00, 0x00, 0x00}}},
    {"float 0.1", [](SData& v) { v = 0.1f; }, TD_FLOAT, {{0xCD, 0xCC, 0xCC, 0x3D}}},
};

TEST(SDataAssignment, WritesOnlyTheArgumentsWidthAndKeepsTheLastError) {
    for (const AssignmentCase& c : kAssignments) {
        SCOPED_TRACE(c.name);
        SData value = Raw(TD_LONG, kFilled);
        RecordTextError(value);
        c.assign(value);
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_EQ(BytesOf(value), c.bytes);
        EXPECT_EQ(value.LastError(), SD_ERR_TEXT);
    }
}

TEST(SDataCopy, CopyConstructorTakesTagAndAllBytesButNotTheLastError) {
    SData source = Raw(TD_WORD, {{0x01, 0x02, 0x03, 0x04}});
    RecordTextError(source);
    SData copy(source);
    EXPECT_EQ(copy.GetType(), TD_WORD);
    EXPECT_EQ(BytesOf(copy), (Bytes4{{0x01, 0x02, 0x03, 0x04}}));
    EXPECT_EQ(copy.LastError(), SD_OK);
}

TEST(SDataCopy, AssignmentTakesTagAndAllBytesAndKeepsTheTargetsLastError) {
    SData target(2.5f);
    RecordTextError(target);
    SData untyped = Raw(TD_NONE, {{0x01, 0x02, 0x03, 0x04}});

    target = untyped;
    EXPECT_EQ(target.GetType(), TD_NONE);
    EXPECT_EQ(BytesOf(target), (Bytes4{{0x01, 0x02, 0x03, 0x04}}));
    EXPECT_EQ(target.LastError(), SD_ERR_TEXT);

    target = std::as_const(target);
    EXPECT_EQ(BytesOf(target), (Bytes4{{0x01, 0x02, 0x03, 0x04}}));
}

// A long is 64 bits wide on Linux: it still carries a 32-bit value.
TEST(SDataConstruction, LongArgumentsCarryTheir32BitValue) {
    SData negative(long(-5));
    long read = 0;
    negative.GetData(read);
    EXPECT_EQ(read, -5);
    unsigned long unsigned_read = 0;
    negative.GetData(unsigned_read);
    EXPECT_EQ(unsigned_read, 4294967291ul);

    if constexpr (sizeof(long) == 8) {
        SData wide(static_cast<long>(0x1'0000'0005LL));
        EXPECT_EQ(BytesOf(wide), (Bytes4{{0x05, 0x00, 0x00, 0x00}}));
        wide.GetData(read);
        EXPECT_EQ(read, 5);

        SData wide_unsigned(static_cast<unsigned long>(0x1'FFFF'FFFFULL));
        EXPECT_EQ(BytesOf(wide_unsigned), (Bytes4{{0xFF, 0xFF, 0xFF, 0xFF}}));
        wide_unsigned.GetData(unsigned_read);
        EXPECT_EQ(unsigned_read, 4294967295ul);
        wide_unsigned.GetData(read);
        EXPECT_EQ(read, -1);
    }
}

// ---- Limits
// ------------------------------------------------------------------------------------------------

struct LimitCase {
    TD_TYPE type;
    int width;
    double min;
    double max;
};

const LimitCase kLimits[] = {
    {TD_NONE, -1, 0, 0},
    {TD_CHAR, 1, -128, 127},
    {TD_BOOL, 1, 0, 1},
    {TD_BYTE, 1, 0, 255},
    {TD_SHORT, 2, -32768, 32767},
    {TD_WORD, 2, 0, 65535},
    {TD_LONG, 4, -2147483648.0, 2147483647},
    {TD_DWORD, 4, 0, 4294967295.0},
    {TD_FLOAT, 4, -kFloatMax, kFloatMax},
    {TD_HEX8, 1, 0, 255},
    {TD_HEX16, 2, 0, 65535},
    {TD_HEX32, 4, 0, 4294967295.0},
    {TD_TYPE(12), -1, 0, 0},
    {TD_TYPE(-1), -1, 0, 0},
};

TEST(SDataLimits, WidthAndLimitsOfEveryTag) {
    static_assert(kFloatMax == std::numeric_limits<float>::max());
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(NameOf(c.type));
        SData value = Raw(c.type, kFilled);
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_EQ(value.GetDataLen(), c.width);
        EXPECT_EQ(value.LimMin(), c.min);
        EXPECT_EQ(value.LimMax(), c.max);
    }
}

// ---- Reads
// -------------------------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    TD_TYPE type;
    Bytes4 bytes;
    double as_double;
    char as_char;
    unsigned char as_uchar;
    short as_short;
    unsigned short as_ushort;
    long as_long;
    unsigned long as_ulong;
    float as_float;
    bool as_bool;
};

const ReadCase kReads[] = {
    {"float -1.5 truncates toward zero",
     TD_FLOAT,
     {{0x00, 0x00, 0xC0, 0xBF}},
     -1.5,
     -1,
     255,
     -1,
     65535,
     -1,
     4294967295ul,
     -1.5f,
     true},
    {"float -2.75",
     TD_FLOAT,
     {{0x00, 0x00, 0x30, 0xC0}},
     -2.75,
     -2,
     254,
     -2,
     65534,
     -2,
     4294967294ul,
     -2.75f,
     true},
    {"dword 300 keeps the low bits",
     TD_DWORD,
     {{0x2C, 0x01, 0x00, 0x00}},
     300,
     44,
     44,
     300,
     300,
     300,
     300,
     300.0f,
     true},
    {"dword max rounds up as float",
     TD_DWORD,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     4294967295.0,
     -1,
     255,
     -1,
     65535,
     -1,
     4294967295ul,
     4294967296.0f,
     true},
    {"dword 16777217 rounds to even",
     TD_DWORD,
     {{0x01, 0x00, 0x00, 0x01}},
     16777217,
     1,
     1,
     1,
     1,
     16777217,
     16777217,
     16777216.0f,
     true},
    {"dword 16777219 rounds to even",
     TD_DWORD,
     {{0x03, 0x00, 0x00, 0x01}},
     16777219,
     3,
     3,
     3,
     3,
     16777219,
     16777219,
     16777220.0f,
     true},
    {"float 1e10 keeps the low 32 bits",
     TD_FLOAT,
     {{0xF9, 0x02, 0x15, 0x50}},
     1e10,
     0,
     0,
     -7168,
     58368,
     1410065408,
     1410065408,
     1e10f,
     true},
    {"float 1e20 is beyond 64 bits",
     TD_FLOAT,
     {{0xEC, 0x78, 0xAD, 0x60}},
     1.0000000200408773e20,
     0,
     0,
     0,
     0,
     0,
     0,
     1e20f,
     true},
    {"float 2^63 is beyond 64 bits",
     TD_FLOAT,
     {{0x00, 0x00, 0x00, 0x5F}},
     9223372036854775808.0,
     0,
     0,
     0,
     0,
     0,
     0,
     9223372036854775808.0f,
     true},
    {"float 0.25", TD_FLOAT, {{0x00, 0x00, 0x80, 0x3E}}, 0.25, 0, 0, 0, 0, 0, 0, 0.25f, true},
    {"float -0", TD_FLOAT, {{0x00, 0x00, 0x00, 0x80}}, -0.0, 0, 0, 0, 0, 0, 0, -0.0f, false},
    {"char -128 ignores spare bytes",
     TD_CHAR,
     {{0x80, 0x12, 0x34, 0x56}},
     -128,
     -128,
     128,
     -128,
     65408,
     -128,
     4294967168ul,
     -128.0f,
     true},
    {"byte 0x80", TD_BYTE, {{0x80, 0x12, 0x34, 0x56}}, 128, -128, 128, 128, 128, 128, 128, 128.0f, true},
    {"bool holding 7", TD_BOOL, {{0x07, 0x00, 0x00, 0x00}}, 7, 7, 7, 7, 7, 7, 7, 7.0f, true},
    {"bool 0", TD_BOOL, {{0x00, 0xFF, 0xFF, 0xFF}}, 0, 0, 0, 0, 0, 0, 0, 0.0f, false},
    {"hex8 0xFF", TD_HEX8, {{0xFF, 0xAA, 0xAA, 0xAA}}, 255, -1, 255, 255, 255, 255, 255, 255.0f, true},
    {"short min",
     TD_SHORT,
     {{0x00, 0x80, 0xAA, 0xAA}},
     -32768,
     0,
     0,
     -32768,
     32768,
     -32768,
     4294934528ul,
     -32768.0f,
     true},
    {"word 0x8000",
     TD_WORD,
     {{0x00, 0x80, 0xAA, 0xAA}},
     32768,
     0,
     0,
     -32768,
     32768,
     32768,
     32768,
     32768.0f,
     true},
    {"hex16 0xFFFF",
     TD_HEX16,
     {{0xFF, 0xFF, 0xAA, 0xAA}},
     65535,
     -1,
     255,
     -1,
     65535,
     65535,
     65535,
     65535.0f,
     true},
    {"long min",
     TD_LONG,
     {{0x00, 0x00, 0x00, 0x80}},
     -2147483648.0,
     0,
     0,
     0,
     0,
     -2147483647L - 1,
     2147483648ul,
     -2147483648.0f,
     true},
    {"hex32 max",
     TD_HEX32,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     4294967295.0,
     -1,
     255,
     -1,
     65535,
     -1,
     4294967295ul,
     4294967296.0f,
     true},
};

TEST(SDataRead, EveryOutputTypeReadsTheTruncatedValue) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        const SData value = Raw(c.type, c.bytes);
        double as_double = 99;
        char as_char = 99;
        unsigned char as_uchar = 99;
        short as_short = 99;
        unsigned short as_ushort = 99;
        long as_long = 99;
        unsigned long as_ulong = 99;
        float as_float = 99;
        bool as_bool = !c.as_bool;
        value.GetData(as_double);
        value.GetData(as_char);
        value.GetData(as_uchar);
        value.GetData(as_short);
        value.GetData(as_ushort);
        value.GetData(as_long);
        value.GetData(as_ulong);
        value.GetData(as_float);
        value.GetData(as_bool);
        EXPECT_EQ(as_double, c.as_double);
        EXPECT_EQ(std::signbit(as_double), std::signbit(c.as_double));
        EXPECT_EQ(as_char, c.as_char);
        EXPECT_EQ(as_uchar, c.as_uchar);
        EXPECT_EQ(as_short, c.as_short);
        EXPECT_EQ(as_ushort, c.as_ushort);
        EXPECT_EQ(as_long, c.as_long);
        EXPECT_EQ(as_ulong, c.as_ulong);
        EXPECT_EQ(as_float, c.as_float);
        EXPECT_EQ(as_bool, c.as_bool);
    }
}

TEST(SDataRead, NotANumberAndInfinityGiveZeroToIntegers) {
    struct Case {
        const char* name;
        Bytes4 bytes;
        bool as_bool;
    };
    const Case cases[] = {
        {"quiet NaN", {{0x00, 0x00, 0xC0, 0x7F}}, false},
        {"negative NaN with payload", {{0x01, 0x00, 0xC0, 0xFF}}, false},
        {"signalling NaN", {{0x01, 0x00, 0x80, 0x7F}}, false},
        {"infinity", {{0x00, 0x00, 0x80, 0x7F}}, true},
        {"minus infinity", {{0x00, 0x00, 0x80, 0xFF}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SData value = Raw(TD_FLOAT, c.bytes);
        char as_char = 99;
        unsigned char as_uchar = 99;
        short as_short = 99;
        unsigned short as_ushort = 99;
        long as_long = 99;
        unsigned long as_ulong = 99;
        bool as_bool = !c.as_bool;
        double as_double = 0;
        float as_float = 0;
        value.GetData(as_char);
        value.GetData(as_uchar);
        value.GetData(as_short);
        value.GetData(as_ushort);
        value.GetData(as_long);
        value.GetData(as_ulong);
        value.GetData(as_bool);
        value.GetData(as_double);
        value.GetData(as_float);
        EXPECT_EQ(as_char, 0);
        EXPECT_EQ(as_uchar, 0);
        EXPECT_EQ(as_short, 0);
        EXPECT_EQ(as_ushort, 0);
        EXPECT_EQ(as_long, 0);
        EXPECT_EQ(as_ulong, 0u);
        EXPECT_EQ(as_bool, c.as_bool);
        EXPECT_EQ(std::isnan(as_double), !c.as_bool);
        EXPECT_EQ(std::isnan(as_float), !c.as_bool);
        EXPECT_EQ(std::signbit(as_double), (c.bytes.b[3] & 0x80) != 0);
    }
}

TEST(SDataRead, UntypedValueLeavesTheDoubleAndGivesZeroToNarrowReads) {
    for (const TD_TYPE type : {TD_NONE, TD_TYPE(12), TD_TYPE(-1)}) {
        SCOPED_TRACE(NameOf(type));
        const SData value = Raw(type, {{0x05, 0x01, 0x00, 0x00}});
        double as_double = 42.5;
        char as_char = 99;
        unsigned char as_uchar = 99;
        short as_short = 99;
        unsigned short as_ushort = 99;
        long as_long = 99;
        unsigned long as_ulong = 99;
        float as_float = 9.5f;
        bool as_bool = true;
        value.GetData(as_double);
        value.GetData(as_char);
        value.GetData(as_uchar);
        value.GetData(as_short);
        value.GetData(as_ushort);
        value.GetData(as_long);
        value.GetData(as_ulong);
        value.GetData(as_float);
        value.GetData(as_bool);
        EXPECT_EQ(as_double, 42.5);
        EXPECT_EQ(as_char, 0);
        EXPECT_EQ(as_uchar, 0);
        EXPECT_EQ(as_short, 0);
        EXPECT_EQ(as_ushort, 0);
        EXPECT_EQ(as_long, 0);
        EXPECT_EQ(as_ulong, 0u);
        EXPECT_EQ(as_float, 0.0f);
        EXPECT_FALSE(as_bool);
    }
}

// ---- Storing a double
// --------------------------------------------------------------------------------------

struct StoreCase {
    const char* name;
    TD_TYPE type;
    double input;
    SDATA_ERR outcome;
    double written_back;
    Bytes4 bytes; // starting from AA AA AA AA
};

const StoreCase kStores[] = {
    {"word above max", TD_WORD, 70000, SD_ERR_MAX, 65535, {{0xFF, 0xFF, 0xAA, 0xAA}}},
    {"short fraction dropped silently", TD_SHORT, -3.9, SD_OK, -3.9, {{0xFD, 0xFF, 0xAA, 0xAA}}},
    {"byte below min", TD_BYTE, -1, SD_ERR_MIN, 0, {{0x00, 0xAA, 0xAA, 0xAA}}},
    {"bool half is true", TD_BOOL, 0.5, SD_OK, 0.5, {{0x01, 0xAA, 0xAA, 0xAA}}},
    {"bool zero", TD_BOOL, 0, SD_OK, 0, {{0x00, 0xAA, 0xAA, 0xAA}}},
    {"bool above max", TD_BOOL, 2, SD_ERR_MAX, 1, {{0x01, 0xAA, 0xAA, 0xAA}}},
    {"char below min", TD_CHAR, -128.5, SD_ERR_MIN, -128, {{0x80, 0xAA, 0xAA, 0xAA}}},
    {"char -0.5 truncates to zero", TD_CHAR, -0.5, SD_OK, -0.5, {{0x00, 0xAA, 0xAA, 0xAA}}},
    {"long not a number", TD_LONG, kNaN, SD_ERR_MAX, 2147483647, {{0xFF, 0xFF, 0xFF, 0x7F}}},
    {"long min", TD_LONG, -2147483648.0, SD_OK, -2147483648.0, {{0x00, 0x00, 0x00, 0x80}}},
    {"dword just above max", TD_DWORD, 4294967295.5, SD_ERR_MAX, 4294967295.0, {{0xFF, 0xFF, 0xFF, 0xFF}}},
    {"hex32 fraction dropped", TD_HEX32, 3000000000.7, SD_OK, 3000000000.7, {{0x00, 0x5E, 0xD0, 0xB2}}},
    {"hex16 below min", TD_HEX16, -0.5, SD_ERR_MIN, 0, {{0x00, 0x00, 0xAA, 0xAA}}},
    {"hex8 max", TD_HEX8, 255, SD_OK, 255, {{0xFF, 0xAA, 0xAA, 0xAA}}},
    {"float above max", TD_FLOAT, 1e39, SD_ERR_MAX, kFloatMax, {{0xFF, 0xFF, 0x7F, 0x7F}}},
    {"float minus infinity", TD_FLOAT, -kInfinity, SD_ERR_MIN, -kFloatMax, {{0xFF, 0xFF, 0x7F, 0xFF}}},
    {"float not a number", TD_FLOAT, kNaN, SD_ERR_MAX, kFloatMax, {{0xFF, 0xFF, 0x7F, 0x7F}}},
    {"float rounds to nearest", TD_FLOAT, 0.1, SD_OK, 0.1, {{0xCD, 0xCC, 0xCC, 0x3D}}},
    {"float too small to tell from zero", TD_FLOAT, 1e-50, SD_OK, 1e-50, {{0x00, 0x00, 0x00, 0x00}}},
    {"untyped positive", TD_NONE, 5, SD_ERR_MAX, 0, kFilled},
    {"untyped negative", TD_NONE, -5, SD_ERR_MIN, 0, kFilled},
    {"untyped not a number", TD_NONE, kNaN, SD_ERR_MAX, 0, kFilled},
    {"untyped zero", TD_NONE, 0, SD_OK, 0, kFilled},
    {"tag outside the table", TD_TYPE(12), 5, SD_ERR_MAX, 0, kFilled},
};

TEST(SDataStore, ClampsToTheLimitsWritesBackAndStoresTheTypesWidth) {
    for (const StoreCase& c : kStores) {
        SCOPED_TRACE(c.name);
        SData value = Raw(c.type, kFilled);
        RecordTextError(value);
        double number = c.input;
        value.SetData(&number);
        EXPECT_EQ(value.LastError(), c.outcome);
        EXPECT_EQ(number, c.written_back);
        EXPECT_EQ(BytesOf(value), c.bytes);
        EXPECT_EQ(value.GetType(), c.type);
    }
}

// ---- Type changes
// ------------------------------------------------------------------------------------------

struct TypeChangeCase {
    const char* name;
    TD_TYPE from;
    Bytes4 bytes;
    TD_TYPE to;
    SDATA_ERR outcome;
    TD_TYPE result_type;
    Bytes4 result;
};

const TypeChangeCase kTypeChanges[] = {
    {"long -5 to byte",
     TD_LONG,
     {{0xFB, 0xFF, 0xFF, 0xFF}},
     TD_BYTE,
     SD_ERR_MIN,
     TD_BYTE,
     {{0x00, 0xFF, 0xFF, 0xFF}}},
    {"long 300 to byte", TD_LONG, {{0x2C, 0x01, 0, 0}}, TD_BYTE, SD_ERR_MAX, TD_BYTE, {{0xFF, 0x01, 0, 0}}},
    {"long 7 to bool", TD_LONG, {{0x07, 0, 0, 0}}, TD_BOOL, SD_ERR_MAX, TD_BOOL, {{0x01, 0, 0, 0}}},
    {"char -1 to hex8", TD_CHAR, {{0xFF, 0, 0, 0}}, TD_HEX8, SD_ERR_MIN, TD_HEX8, {{0x00, 0, 0, 0}}},
    {"byte 200 to char", TD_BYTE, {{0xC8, 0, 0, 0}}, TD_CHAR, SD_ERR_MAX, TD_CHAR, {{0x7F, 0, 0, 0}}},
    {"word 65535 to short",
     TD_WORD,
     {{0xFF, 0xFF, 0, 0}},
     TD_SHORT,
     SD_ERR_MAX,
     TD_SHORT,
     {{0xFF, 0x7F, 0, 0}}},
    {"hex32 0x80000000 to long",
     TD_HEX32,
     {{0, 0, 0, 0x80}},
     TD_LONG,
     SD_ERR_MAX,
     TD_LONG,
     {{0xFF, 0xFF, 0xFF, 0x7F}}},
    {"long -1 to dword", TD_LONG, {{0xFF, 0xFF, 0xFF, 0xFF}}, TD_DWORD, SD_ERR_MIN, TD_DWORD, {{0, 0, 0, 0}}},
    {"short -2 to long fills four bytes",
     TD_SHORT,
     {{0xFE, 0xFF, 0, 0}},
     TD_LONG,
     SD_OK,
     TD_LONG,
     {{0xFE, 0xFF, 0xFF, 0xFF}}},
    {"byte 5 to word keeps the spare bytes",
     TD_BYTE,
     {{0x05, 0xAA, 0xAA, 0xAA}},
     TD_WORD,
     SD_OK,
     TD_WORD,
     {{0x05, 0x00, 0xAA, 0xAA}}},
    {"bool holding 7 to byte", TD_BOOL, {{0x07, 0, 0, 0}}, TD_BYTE, SD_OK, TD_BYTE, {{0x07, 0, 0, 0}}},
    {"float 2.75 to short",
     TD_FLOAT,
     {{0x00, 0x00, 0x30, 0x40}},
     TD_SHORT,
     SD_ERR_FRACTION,
     TD_SHORT,
     {{0x02, 0x00, 0x30, 0x40}}},
    {"float -2.75 to short",
     TD_FLOAT,
     {{0x00, 0x00, 0x30, 0xC0}},
     TD_SHORT,
     SD_ERR_FRACTION,
     TD_SHORT,
     {{0xFE, 0xFF, 0x30, 0xC0}}},
    {"float 0.5 to bool",
     TD_FLOAT,
     {{0x00, 0x00, 0x00, 0x3F}},
     TD_BOOL,
     SD_ERR_FRACTION,
     TD_BOOL,
     {{0x01, 0x00, 0x00, 0x3F}}},
    {"float 1e10 to long",
     TD_FLOAT,
     {{0xF9, 0x02, 0x15, 0x50}},
     TD_LONG,
     SD_ERR_MAX,
     TD_LONG,
     {{0xFF, 0xFF, 0xFF, 0x7F}}},
    {"float minus infinity to short",
     TD_FLOAT,
     {{0x00, 0x00, 0x80, 0xFF}},
     TD_SHORT,
     SD_ERR_MIN,
     TD_SHORT,
     {{0x00, 0x80, 0x80, 0xFF}}},
    {"float NaN to word",
     TD_FLOAT,
     {{0x00, 0x00, 0xC0, 0x7F}},
     TD_WORD,
     SD_ERR_MAX,
     TD_WORD,
     {{0xFF, 0xFF, 0xC0, 0x7F}}},
    {"dword max to float is rounding, not a fraction",
     TD_DWORD,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     TD_FLOAT,
     SD_OK,
     TD_FLOAT,
     {{0x00, 0x00, 0x80, 0x4F}}},
    {"float 2.5 to float",
     TD_FLOAT,
     {{0x00, 0x00, 0x20, 0x40}},
     TD_FLOAT,
     SD_OK,
     TD_FLOAT,
     {{0x00, 0x00, 0x20, 0x40}}},
    {"float NaN to float",
     TD_FLOAT,
     {{0x00, 0x00, 0xC0, 0x7F}},
     TD_FLOAT,
     SD_ERR_MAX,
     TD_FLOAT,
     {{0xFF, 0xFF, 0x7F, 0x7F}}},
    {"long to untyped is refused",
     TD_LONG,
     {{0xFB, 0xFF, 0xFF, 0xFF}},
     TD_NONE,
     SD_ERR_TYPE,
     TD_LONG,
     {{0xFB, 0xFF, 0xFF, 0xFF}}},
    {"long to a tag outside the table is refused",
     TD_LONG,
     {{0xFB, 0xFF, 0xFF, 0xFF}},
     TD_TYPE(12),
     SD_ERR_TYPE,
     TD_LONG,
     {{0xFB, 0xFF, 0xFF, 0xFF}}},
    {"default to word reads 0", TD_NONE, {{0, 0, 0, 0}}, TD_WORD, SD_OK, TD_WORD, {{0, 0, 0, 0}}},
    {"untyped takes the tag without touching the bytes",
     TD_NONE,
     {{0x05, 0x01, 0xAA, 0xAA}},
     TD_WORD,
     SD_OK,
     TD_WORD,
     {{0x05, 0x01, 0xAA, 0xAA}}},
    {"untyped takes a tag outside the table",
     TD_NONE,
     {{0x05, 0, 0, 0}},
     TD_TYPE(12),
     SD_OK,
     TD_TYPE(12),
     {{0x05, 0, 0, 0}}},
    {"untyped to untyped", TD_NONE, {{0x05, 0, 0, 0}}, TD_NONE, SD_OK, TD_NONE, {{0x05, 0, 0, 0}}},
    {"a tag outside the table is treated as untyped",
     TD_TYPE(12),
     {{0xFF, 0xFF, 0, 0}},
     TD_BYTE,
     SD_OK,
     TD_BYTE,
     {{0xFF, 0xFF, 0, 0}}},
};

TEST(SDataSetType, ConvertsClampsAndReportsFractions) {
    for (const TypeChangeCase& c : kTypeChanges) {
        SCOPED_TRACE(c.name);
        SData value = Raw(c.from, c.bytes);
        RecordTextError(value);
        EXPECT_EQ(value.SetType(c.to), c.outcome);
        EXPECT_EQ(value.LastError(), c.outcome);
        EXPECT_EQ(value.GetType(), c.result_type);
        EXPECT_EQ(BytesOf(value), c.result);
    }
}

// ---- Copies between types
// ----------------------------------------------------------------------------------

struct CopyCase {
    const char* name;
    TD_TYPE target_type;
    Bytes4 target;
    TD_TYPE source_type;
    Bytes4 source;
    SDATA_ERR outcome;
    TD_TYPE result_type;
    Bytes4 result;
};

constexpr Bytes4 kSeven{{0x07, 0xAA, 0xAA, 0xAA}};

const CopyCase kCopies[] = {
    {"long 256 into byte", TD_BYTE, kSeven, TD_LONG, {{0x00, 0x01, 0, 0}}, SD_ERR_MAX, TD_BYTE, kSeven},
    {"long -5 into byte", TD_BYTE, kSeven, TD_LONG, {{0xFB, 0xFF, 0xFF, 0xFF}}, SD_ERR_MIN, TD_BYTE, kSeven},
    {"dword max into long",
     TD_LONG,
     kSeven,
     TD_DWORD,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     SD_ERR_MAX,
     TD_LONG,
     kSeven},
    {"long -1 into dword",
     TD_DWORD,
     kSeven,
     TD_LONG,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     SD_ERR_MIN,
     TD_DWORD,
     kSeven},
    {"short -2 into hex32", TD_HEX32, kSeven, TD_SHORT, {{0xFE, 0xFF, 0, 0}}, SD_ERR_MIN, TD_HEX32, kSeven},
    {"long -5 into char takes the four bytes",
     TD_CHAR,
     kSeven,
     TD_LONG,
     {{0xFB, 0xFF, 0xFF, 0xFF}},
     SD_OK,
     TD_CHAR,
     {{0xFB, 0xFF, 0xFF, 0xFF}}},
    {"word 200 into byte takes the four bytes",
     TD_BYTE,
     kSeven,
     TD_WORD,
     {{0xC8, 0x00, 0x34, 0x12}},
     SD_OK,
     TD_BYTE,
     {{0xC8, 0x00, 0x34, 0x12}}},
    {"hex32 max into dword",
     TD_DWORD,
     kSeven,
     TD_HEX32,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     SD_OK,
     TD_DWORD,
     {{0xFF, 0xFF, 0xFF, 0xFF}}},
    {"char -1 into long arrives as -1",
     TD_LONG,
     kSeven,
     TD_CHAR,
     {{0xFF, 0, 0, 0}},
     SD_OK,
     TD_LONG,
     {{0xFF, 0xFF, 0xFF, 0xFF}}},
    {"short -2 into long arrives as -2",
     TD_LONG,
     kSeven,
     TD_SHORT,
     {{0xFE, 0xFF, 0x12, 0x34}},
     SD_OK,
     TD_LONG,
     {{0xFE, 0xFF, 0xFF, 0xFF}}},
    {"byte 200 into short",
     TD_SHORT,
     kSeven,
     TD_BYTE,
     {{0xC8, 0x55, 0x55, 0x55}},
     SD_OK,
     TD_SHORT,
     {{0xC8, 0, 0, 0}}},
    {"bool into long",
     TD_LONG,
     kSeven,
     TD_BOOL,
     {{0x01, 0xFF, 0xFF, 0xFF}},
     SD_OK,
     TD_LONG,
     {{0x01, 0, 0, 0}}},
    {"float -3.9 into short",
     TD_SHORT,
     kSeven,
     TD_FLOAT,
     {{0x9A, 0x99, 0x79, 0xC0}},
     SD_OK,
     TD_SHORT,
     {{0xFD, 0xFF, 0xFF, 0xFF}}},
    {"float 3.7 into short",
     TD_SHORT,
     kSeven,
     TD_FLOAT,
     {{0xCD, 0xCC, 0x6C, 0x40}},
     SD_OK,
     TD_SHORT,
     {{0x03, 0, 0, 0}}},
    {"float 0.5 into bool truncates",
     TD_BOOL,
     kSeven,
     TD_FLOAT,
     {{0x00, 0x00, 0x00, 0x3F}},
     SD_OK,
     TD_BOOL,
     {{0, 0, 0, 0}}},
    {"float 32767.5 into short is above max",
     TD_SHORT,
     kSeven,
     TD_FLOAT,
     {{0x00, 0xFF, 0xFF, 0x46}},
     SD_ERR_MAX,
     TD_SHORT,
     kSeven},
    {"float -32768.5 into short is below min",
     TD_SHORT,
     kSeven,
     TD_FLOAT,
     {{0x80, 0x00, 0x00, 0xC7}},
     SD_ERR_MIN,
     TD_SHORT,
     kSeven},
    {"float NaN into long",
     TD_LONG,
     kSeven,
     TD_FLOAT,
     {{0x00, 0x00, 0xC0, 0x7F}},
     SD_ERR_MAX,
     TD_LONG,
     kSeven},
    {"float NaN into float",
     TD_FLOAT,
     kSeven,
     TD_FLOAT,
     {{0x00, 0x00, 0xC0, 0x7F}},
     SD_ERR_MAX,
     TD_FLOAT,
     kSeven},
    {"float infinity into float",
     TD_FLOAT,
     kSeven,
     TD_FLOAT,
     {{0x00, 0x00, 0x80, 0x7F}},
     SD_ERR_MAX,
     TD_FLOAT,
     kSeven},
    {"float minus infinity into float",
     TD_FLOAT,
     kSeven,
     TD_FLOAT,
     {{0x00, 0x00, 0x80, 0xFF}},
     SD_ERR_MIN,
     TD_FLOAT,
     kSeven},
    {"float lowest into float",
     TD_FLOAT,
     kSeven,
     TD_FLOAT,
     {{0xFF, 0xFF, 0x7F, 0xFF}},
     SD_OK,
     TD_FLOAT,
     {{0xFF, 0xFF, 0x7F, 0xFF}}},
    {"dword max into float rounds",
     TD_FLOAT,
     kSeven,
     TD_DWORD,
     {{0xFF, 0xFF, 0xFF, 0xFF}},
     SD_OK,
     TD_FLOAT,
     {{0x00, 0x00, 0x80, 0x4F}}},
    {"hex16 into untyped",
     TD_NONE,
     kSeven,
     TD_HEX16,
     {{0x34, 0x12, 0x56, 0x78}},
     SD_OK,
     TD_HEX16,
     {{0x34, 0x12, 0x56, 0x78}}},
    {"untyped into untyped",
     TD_NONE,
     kSeven,
     TD_NONE,
     {{0x01, 0x02, 0x03, 0x04}},
     SD_OK,
     TD_NONE,
     {{0x01, 0x02, 0x03, 0x04}}},
    {"untyped into long", TD_LONG, kSeven, TD_NONE, {{0x01, 0, 0, 0}}, SD_ERR_TYPE, TD_LONG, kSeven},
    {"tag outside the table into long",
     TD_LONG,
     kSeven,
     TD_TYPE(12),
     {{0x01, 0, 0, 0}},
     SD_ERR_TYPE,
     TD_LONG,
     kSeven},
    {"long into a tag outside the table",
     TD_TYPE(12),
     kSeven,
     TD_LONG,
     {{0x01, 0, 0, 0}},
     SD_ERR_TYPE,
     TD_TYPE(12),
     kSeven},
};

TEST(SDataCopyValue, RangeTestsFirstThenStoresWithoutRecording) {
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.name);
        SData target = Raw(c.target_type, c.target);
        RecordTextError(target);
        const SData source = Raw(c.source_type, c.source);
        EXPECT_EQ(target.CopyValue(source), c.outcome);
        EXPECT_EQ(target.GetType(), c.result_type);
        EXPECT_EQ(BytesOf(target), c.result);
        EXPECT_EQ(target.LastError(), SD_ERR_TEXT);
    }
}

// ---- Equality
// ----------------------------------------------------------------------------------------------

TEST(SDataEquality, SameTagAndSameFourBytes) {
    struct Case {
        const char* name;
        TD_TYPE left_type;
        Bytes4 left;
        TD_TYPE right_type;
        Bytes4 right;
        int equal;
    };
    const Case cases[] = {
        {"same byte", TD_BYTE, {{7, 0, 0, 0}}, TD_BYTE, {{7, 0, 0, 0}}, 1},
        {"spare bytes differ", TD_BYTE, {{7, 0, 0, 0}}, TD_BYTE, {{7, 0, 0, 1}}, 0},
        {"word and short of 5", TD_WORD, {{5, 0, 0, 0}}, TD_SHORT, {{5, 0, 0, 0}}, 0},
        {"value differs", TD_LONG, {{5, 0, 0, 0}}, TD_LONG, {{6, 0, 0, 0}}, 0},
        {"untyped zeros", TD_NONE, {{0, 0, 0, 0}}, TD_NONE, {{0, 0, 0, 0}}, 1},
        {"float zero and minus zero", TD_FLOAT, {{0, 0, 0, 0}}, TD_FLOAT, {{0, 0, 0, 0x80}}, 0},
        {"same NaN pattern", TD_FLOAT, {{0, 0, 0xC0, 0x7F}}, TD_FLOAT, {{0, 0, 0xC0, 0x7F}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SData left = Raw(c.left_type, c.left);
        SData right = Raw(c.right_type, c.right);
        RecordTextError(right);
        // The member is not const: a const right operand keeps C++20 from also trying it reversed.
        EXPECT_EQ(left == std::as_const(right), c.equal);
        EXPECT_EQ(right == std::as_const(left), c.equal);
    }
}

// ---- Raw bytes
// ---------------------------------------------------------------------------------------------

TEST(SDataRawBytes, BufferGetAndSetMoveAllFourBytesForEveryTag) {
    const Bytes4 pattern{{0x11, 0x22, 0x33, 0x44}};
    for (const TD_TYPE type : kEveryTag) {
        SCOPED_TRACE(NameOf(type));
        SData value = Raw(type, kFilled);
        RecordTextError(value);
        value.BufferSet(reinterpret_cast<const char*>(pattern.b));
        EXPECT_EQ(BytesOf(value), pattern);
        EXPECT_EQ(std::memcmp(value.GetBuffer(), pattern.b, 4), 0);
        EXPECT_EQ(value.GetType(), type);
        EXPECT_EQ(value.LastError(), SD_ERR_TEXT);
    }
}

TEST(SDataRawBytes, GetBufferShowsTheValueArea) {
    SData value(long(0));
    const void* area = value.GetBuffer();
    value = short(-2);
    EXPECT_EQ(value.GetBuffer(), area);
    const unsigned char expected[] = {0xFE, 0xFF, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(area, expected, 4), 0);
}

TEST(SDataRawBytes, VoidPointerAccessCopiesTheTypesWidthUnchecked) {
    struct Case {
        TD_TYPE type;
        Bytes4 read;    // what GetData(void*) leaves in EE EE EE EE, from 11 22 33 44
        Bytes4 written; // what SetData(void*) of 07 C0 FF 7F leaves in AA AA AA AA
    };
    const Case cases[] = {
        {TD_NONE, {{0xEE, 0xEE, 0xEE, 0xEE}}, {{0xAA, 0xAA, 0xAA, 0xAA}}},
        {TD_CHAR, {{0x11, 0xEE, 0xEE, 0xEE}}, {{0x07, 0xAA, 0xAA, 0xAA}}},
        {TD_BOOL, {{0x11, 0xEE, 0xEE, 0xEE}}, {{0x07, 0xAA, 0xAA, 0xAA}}},
        {TD_BYTE, {{0x11, 0xEE, 0xEE, 0xEE}}, {{0x07, 0xAA, 0xAA, 0xAA}}},
        {TD_SHORT, {{0x11, 0x22, 0xEE, 0xEE}}, {{0x07, 0xC0, 0xAA, 0xAA}}},
        {TD_WORD, {{0x11, 0x22, 0xEE, 0xEE}}, {{0x07, 0xC0, 0xAA, 0xAA}}},
        {TD_LONG, {{0x11, 0x22, 0x33, 0x44}}, {{0x07, 0xC0, 0xFF, 0x7F}}},
        {TD_DWORD, {{0x11, 0x22, 0x33, 0x44}}, {{0x07, 0xC0, 0xFF, 0x7F}}},
        {TD_FLOAT, {{0x11, 0x22, 0x33, 0x44}}, {{0x07, 0xC0, 0xFF, 0x7F}}},
        {TD_HEX8, {{0x11, 0xEE, 0xEE, 0xEE}}, {{0x07, 0xAA, 0xAA, 0xAA}}},
        {TD_HEX16, {{0x11, 0x22, 0xEE, 0xEE}}, {{0x07, 0xC0, 0xAA, 0xAA}}},
        {TD_HEX32, {{0x11, 0x22, 0x33, 0x44}}, {{0x07, 0xC0, 0xFF, 0x7F}}},
        {TD_TYPE(12), {{0xEE, 0xEE, 0xEE, 0xEE}}, {{0xAA, 0xAA, 0xAA, 0xAA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(c.type));
        const SData source = Raw(c.type, {{0x11, 0x22, 0x33, 0x44}});
        Bytes4 read{{0xEE, 0xEE, 0xEE, 0xEE}};
        source.GetData(static_cast<void*>(read.b));
        EXPECT_EQ(read, c.read);

        SData target = Raw(c.type, kFilled);
        RecordTextError(target);
        Bytes4 incoming{{0x07, 0xC0, 0xFF, 0x7F}};
        target.SetData(static_cast<void*>(incoming.b));
        EXPECT_EQ(BytesOf(target), c.written);
        EXPECT_EQ(target.GetType(), c.type);
        EXPECT_EQ(target.LastError(), SD_ERR_TEXT);
    }
}

// ---- Which operations record their outcome
// -----------------------------------------------------------------

// Each case starts from a value with an older error on record: what the operation leaves in LastError
// tells whether it records.
SData WordWithTextError() {
    SData value = Raw(TD_WORD, {{0x01, 0x02, 0x00, 0x00}});
    RecordTextError(value);
    return value;
}

TEST(SDataLastError, ReadsCopiesAndRawWritesLeaveItAsItWas) {
    struct Case {
        const char* name;
        void (*operation)(SData&);
    };
    const Case cases[] = {
        {"typed assignment", [](SData& v) { v = short(-1); }},
        {"assignment from a value", [](SData& v) { v = SData(1.0f); }},
        {"BufferSet", [](SData& v) { v.BufferSet("\x01\x02\x03\x04"); }},
        {"SetData(void*)",
         [](SData& v) {
             unsigned char b[4] = {9, 9, 9, 9};
             v.SetData(static_cast<void*>(b));
         }},
        {"GetData(double&)",
         [](SData& v) {
             double d;
             v.GetData(d);
         }},
        {"GetData(long&)",
         [](SData& v) {
             long l;
             v.GetData(l);
         }},
        {"GetData(bool&)",
         [](SData& v) {
             bool b;
             v.GetData(b);
         }},
        {"GetData(std::string*)",
         [](SData& v) {
             std::string s;
             v.GetData(&s);
         }},
        {"GetDataHex",
         [](SData& v) {
             std::string s;
             v.GetDataHex(&s);
         }},
        {"GetData(char*, int)",
         [](SData& v) {
             char b[2];
             v.GetData(b, 1);
         }},
        {"CopyValue that succeeds", [](SData& v) { EXPECT_EQ(v.CopyValue(SData(char(5))), SD_OK); }},
        {"CopyValue that refuses", [](SData& v) { EXPECT_EQ(v.CopyValue(SData(long(-1))), SD_ERR_MIN); }},
        {"limits", [](SData& v) { EXPECT_EQ(v.LimMax() - v.LimMin(), 65535); }},
        {"equality",
         [](SData& v) {
             const SData other(true);
             EXPECT_EQ(v == other, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SData value = WordWithTextError();
        c.operation(value);
        EXPECT_EQ(value.LastError(), SD_ERR_TEXT);
    }
}

TEST(SDataLastError, RecordingOperationsReplaceIt) {
    struct Case {
        const char* name;
        void (*operation)(SData&);
        SDATA_ERR recorded;
    };
    const Case cases[] = {
        {"SetType that succeeds", [](SData& v) { v.SetType(TD_LONG); }, SD_OK},
        {"SetType that refuses", [](SData& v) { v.SetType(TD_NONE); }, SD_ERR_TYPE},
        {"SetData(double*) within range",
         [](SData& v) {
             double d = 5;
             v.SetData(&d);
         },
         SD_OK},
        {"SetData(double*) clamped",
         [](SData& v) {
             double d = 1e6;
             v.SetData(&d);
         },
         SD_ERR_MAX},
        {"SetData(text) valid", [](SData& v) { v.SetData("7"); }, SD_OK},
        {"SetData(text) blank", [](SData& v) { v.SetData("  "); }, SD_OK},
        {"SetData(text) clamped", [](SData& v) { v.SetData("-5"); }, SD_ERR_MAX},
        {"ClearErr", [](SData& v) { v.ClearErr(); }, SD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SData value = WordWithTextError();
        c.operation(value);
        EXPECT_EQ(value.LastError(), c.recorded);
    }
}

} // namespace
