// Reading and writing parameters through the object: which typed value goes to the engine, the exact
// frames on the line, what the host receives for every type the engine delivers, the failure path with
// and without the message box, and broadcast addressing around each operation.
#include "LinkFixture.h"
#include "support/Variants.h"

#include <gtest/gtest.h>

#include <functional>

namespace linktest {
namespace {

using testsupport::R4;
using testsupport::R8;
using testsupport::Variant;

Bytes Select(std::uint8_t index) {
    return Frame(0x9A, index, 0);
}
Bytes Reg(std::uint8_t reg) {
    return Frame(reg, 0, 0);
}

// Parameters whose reads deliver each of the engine's types.
struct Source {
    const char* name;
    std::int32_t number;
    std::vector<Bytes> replies;
    std::vector<Bytes> requests;
};
const Source kWord65535{"register 5 as TD_WORD 65535", 1005, {Word(0xFF, 0xFF)}, {Reg(5)}};
const Source kWord40000{"register 5 as TD_WORD 40000", 1005, {Word(0x40, 0x9C)}, {Reg(5)}};
const Source kDword4294967295{"entry 1 as TD_DWORD 4294967295",
                              2100,
                              {Word(0, 0), Word(0xFF, 0xFF), Word(0xFF, 0xFF)},
                              {Select(1), Reg(6), Reg(7)}};
const Source kDword70196{"entry 0 as TD_DWORD 70196",
                         2000,
                         {Word(0, 0), Word(0x34, 0x12), Word(0x01, 0)},
                         {Select(0), Reg(6), Reg(7)}};
const Source kByte165{"register 108 low byte as TD_BYTE 165", 3100, {Word(0xA5, 0x5A)}, {Reg(108)}};

enum class Get { DWord, Word, Int, Float, Par };

struct GetCase {
    const Source& source;
    Get member;
    double value;        // what the host's variable receives
    VARTYPE variantType; // Par only
};

class ParameterAccess : public LinkTest {
protected:
    void SetUp() override { Activate(); }

    // Runs the get and gives the host's value; the variant's type goes to variantType.
    HRESULT RunGet(Get member, std::int32_t number, double& value, VARTYPE& variantType,
                   SHORT parType = VT_R8) {
        LONG longValue = 0;
        SHORT shortValue = 0;
        FLOAT floatValue = 0;
        VARIANT variant;
        VariantInit(&variant);
        HRESULT result = E_FAIL;
        switch (member) {
        case Get::DWord:
            result = link->get_ParDWord(number, 0, &longValue);
            value = longValue;
            break;
        case Get::Word:
            result = link->get_ParWord(number, 0, &longValue);
            value = longValue;
            break;
        case Get::Int:
            result = link->get_ParInt(number, 0, &shortValue);
            value = shortValue;
            break;
        case Get::Float:
            result = link->get_ParFloat(number, 0, &floatValue);
            value = floatValue;
            break;
        case Get::Par:
            result = link->get_Par(number, 0, parType, &variant);
            variantType = variant.vt;
            value = variant.vt == VT_I2     ? variant.iVal
                    : variant.vt == VT_I4   ? variant.lVal
                    : variant.vt == VT_UI1  ? variant.bVal
                    : variant.vt == VT_BOOL ? variant.boolVal
                    : variant.vt == VT_R4   ? variant.fltVal
                                            : -12345;
            break;
        }
        return result;
    }
};

TEST_F(ParameterAccess, EveryGetConvertsTheTypeTheEngineDelivers) {
    const GetCase cases[] = {
        {kWord65535, Get::DWord, 65535, VT_EMPTY},
        {kWord65535, Get::Word, 65535, VT_EMPTY},
        {kWord65535, Get::Int, -1, VT_EMPTY},
        {kWord65535, Get::Float, 65535, VT_EMPTY},
        {kWord65535, Get::Par, -1, VT_I2}, // asked for VT_R8: the engine's TD_WORD decides
        {kWord40000, Get::Int, -25536, VT_EMPTY},
        {kWord40000, Get::DWord, 40000, VT_EMPTY},
        {kDword4294967295, Get::DWord, -1, VT_EMPTY},
        {kDword4294967295, Get::Word, -1, VT_EMPTY},
        {kDword4294967295, Get::Int, -1, VT_EMPTY},
        {kDword4294967295, Get::Float, 4294967296.0, VT_EMPTY},
        {kDword4294967295, Get::Par, -1, VT_I4},
        {kDword70196, Get::DWord, 70196, VT_EMPTY},
        {kDword70196, Get::Int, 4660, VT_EMPTY},
        {kDword70196, Get::Float, 70196, VT_EMPTY},
        {kByte165, Get::DWord, 165, VT_EMPTY},
        {kByte165, Get::Int, 165, VT_EMPTY},
        {kByte165, Get::Par, 165, VT_UI1},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(std::string(c.source.name) + ", member " + std::to_string(static_cast<int>(c.member)));
        log.clear();
        Queue(first, c.source.replies);
        double value = 0;
        VARTYPE variantType = VT_EMPTY;
        EXPECT_EQ(RunGet(c.member, c.source.number, value, variantType), S_OK);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(variantType, c.variantType);
        EXPECT_EQ(log, OperationLog(c.source.requests));
        SHORT code = -1;
        EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
        EXPECT_EQ(code, 0);
    }
}

// Entry 0, field 0 takes all 32 bits of the value in two halves: the frames show what the engine was given.
std::vector<Bytes> WideWrite(std::uint32_t bits) {
    return {Select(0), Frame(0x86, bits & 0xFF, (bits >> 8) & 0xFF),
            Frame(0x87, (bits >> 16) & 0xFF, bits >> 24)};
}

TEST_F(ParameterAccess, EveryPutHandsTheEngineTheValueOfItsType) {
    LONG referencedLong = 0x01020304;
    SHORT referencedShort = -2;
    double referencedDouble = 9.75;
    VARIANT referencedVariant = Variant(VT_UI2, 0xFFFE);
    VARIANT byRefLong = Variant(VT_I4 | VT_BYREF, 0);
    byRefLong.plVal = &referencedLong;
    VARIANT byRefShort = Variant(VT_I2 | VT_BYREF, 0);
    byRefShort.piVal = &referencedShort;
    VARIANT byRefDouble = Variant(VT_R8 | VT_BYREF, 0);
    byRefDouble.pdblVal = &referencedDouble;
    VARIANT byRefVariant = Variant(VT_VARIANT | VT_BYREF, 0);
    byRefVariant.pvarVal = &referencedVariant;

    const struct {
        const char* name;
        std::function<HRESULT()> put;
        std::uint32_t bits; // on the line
    } cases[] = {
        {"ParDWord 70000: TD_DWORD", [&] { return link->put_ParDWord(2000, 0, 70000); }, 70000},
        {"ParDWord -1: all 32 bits", [&] { return link->put_ParDWord(2000, 0, -1); }, 0xFFFFFFFF},
        {"ParWord 70000: TD_WORD of 4464", [&] { return link->put_ParWord(2000, 0, 70000); }, 4464},
        {"ParWord -1: TD_WORD of 65535", [&] { return link->put_ParWord(2000, 0, -1); }, 0xFFFF},
        {"ParInt -1: TD_SHORT of -1", [&] { return link->put_ParInt(2000, 0, -1); }, 0xFFFFFFFF},
        {"ParFloat 2.75", [&] { return link->put_ParFloat(2000, 0, 2.75f); }, 2},
        {"ParFloat -3.5", [&] { return link->put_ParFloat(2000, 0, -3.5f); }, 0xFFFFFFFD},
        {"Par VT_I2 -2", [&] { return link->put_Par(2000, 0, VT_I2, Variant(VT_I2, 0xFFFE)); }, 0xFFFFFFFE},
        {"Par VT_I4, type not consulted",
         [&] { return link->put_Par(2000, 0, VT_BSTR, Variant(VT_I4, 0x12345678)); }, 0x12345678},
        {"Par VT_R4 7.9", [&] { return link->put_Par(2000, 0, VT_R4, R4(7.9f)); }, 7},
        {"Par VT_R8 2.5: TD_FLOAT", [&] { return link->put_Par(2000, 0, VT_R8, R8(2.5)); }, 2},
        {"Par VT_BOOL true: 1", [&] { return link->put_Par(2000, 0, VT_BOOL, Variant(VT_BOOL, 0xFFFF)); }, 1},
        {"Par VT_BOOL false", [&] { return link->put_Par(2000, 0, VT_BOOL, Variant(VT_BOOL, 0)); }, 0},
        {"Par VT_UI1", [&] { return link->put_Par(2000, 0, VT_UI1, Variant(VT_UI1, 0xF0)); }, 0xF0},
        {"Par VT_UI2", [&] { return link->put_Par(2000, 0, VT_UI2, Variant(VT_UI2, 0xFFFE)); }, 0xFFFE},
        {"Par VT_UI4", [&] { return link->put_Par(2000, 0, VT_UI4, Variant(VT_UI4, 0x80000001)); },
         0x80000001},
        {"Par by reference VT_I4", [&] { return link->put_Par(2000, 0, VT_I4, byRefLong); }, 0x01020304},
        {"Par by reference VT_I2", [&] { return link->put_Par(2000, 0, VT_I2, byRefShort); }, 0xFFFFFFFE},
        {"Par by reference VT_R8", [&] { return link->put_Par(2000, 0, VT_R8, byRefDouble); }, 9},
        {"Par by reference to a variant", [&] { return link->put_Par(2000, 0, VT_VARIANT, byRefVariant); },
         0xFFFE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Queue(first, {Word(0, 0), Word(0, 0), Word(0, 0)});
        EXPECT_EQ(c.put(), S_OK);
        EXPECT_EQ(log, OperationLog(WideWrite(c.bits)));
        first.ClearScript();
    }
    // The referenced variables are read, never written.
    EXPECT_EQ(referencedLong, 0x01020304);
    EXPECT_EQ(referencedShort, -2);
}

TEST_F(ParameterAccess, AVariantOfNoListedTypeIsRefusedBeforeAnyFrame) {
    BSTR text = SysAllocString(platform::AsOleText(u"5"));
    VARIANT stringVariant = Variant(VT_BSTR, 0);
    stringVariant.bstrVal = text;
    VARIANT byRefString = Variant(VT_BSTR | VT_BYREF, 0);
    byRefString.pbstrVal = &text;
    VARIANT byRefNull = Variant(VT_I4 | VT_BYREF, 0); // a reference to nothing is not followed
    const struct {
        const char* name;
        VARIANT value;
    } cases[] = {
        {"VT_EMPTY", Variant(VT_EMPTY, 0)},    {"VT_BSTR", stringVariant},
        {"VT_BSTR by reference", byRefString}, {"VT_I4 by reference to null", byRefNull},
        {"VT_I1", Variant(VT_I1, 5)},          {"VT_INT", Variant(VT_INT, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_EQ(link->put_Par(2000, 0, VT_I4, c.value), LINK_E_FAILED);
        EXPECT_EQ(log, CallLog{testsupport::ResetCall()});
        SHORT code = -1;
        EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
        EXPECT_EQ(code, 1);
    }
    SysFreeString(text);
}

TEST_F(ParameterAccess, AFailedOperationKeepsTheOutcomeAndShowsItsTextOnlyWithMsgOn) {
    for (const LONG messagesOn : {0L, 1L}) {
        ASSERT_EQ(link->put_MsgOn(messagesOn), S_OK);
        const struct {
            const char* name;
            Bytes reply;
            std::function<HRESULT()> call;
            SHORT code;
            const char* text;
        } cases[] = {
            {"ParDWord get, no reply",
             {},
             [&] {
                 LONG v = 5;
                 const HRESULT r = link->get_ParDWord(1005, 0, &v);
                 EXPECT_EQ(v, 5);
                 return r;
             },
             111,
             "No reply in time"},
            {"Par get, damaged", testsupport::DamagedFrame(0, 1, 2),
             [&] {
                 VARIANT v = Variant(VT_I4, 5);
                 const HRESULT r = link->get_Par(1005, 0, VT_I4, &v);
                 EXPECT_EQ(v.vt, VT_I4);
                 EXPECT_EQ(v.lVal, 5);
                 return r;
             },
             3, "Damaged reply"},
            {"ParFloat get, refused", Frame(0x46, 0, 0),
             [&] {
                 FLOAT v = 5;
                 const HRESULT r = link->get_ParFloat(1005, 0, &v);
                 EXPECT_EQ(v, 5);
                 return r;
             },
             1, "Refused by the drive"},
            {"ParInt put, no reply",
             {},
             [&] { return link->put_ParInt(1005, 0, 3); },
             111,
             "No reply in time"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (messagesOn != 0 ? ", MsgOn 1" : ", MsgOn 0"));
            const std::size_t boxesBefore = ui.MessageBoxes().size();
            Queue(first, {c.reply});
            EXPECT_EQ(c.call(), LINK_E_FAILED);
            SHORT code = -1;
            EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
            EXPECT_EQ(code, c.code);
            if (messagesOn != 0) {
                ASSERT_EQ(ui.MessageBoxes().size(), boxesBefore + 1);
                EXPECT_EQ(ui.MessageBoxes().back(),
                          (testsupport::ScriptedUserInterface::MessageBoxCall{c.text, "Qvt", 0x30}));
            } else {
                EXPECT_EQ(ui.MessageBoxes().size(), boxesBefore);
            }
        }
    }
}

TEST_F(ParameterAccess, ShowMsgReportsTheCurrentOutcomeWhenMsgOnIsSet) {
    EXPECT_EQ(link->ShowMsg(), S_OK);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    ASSERT_EQ(link->put_MsgOn(-5), S_OK); // any nonzero value
    ui.SetMessageBoxResult(2);            // whatever closed the box does not matter
    EXPECT_EQ(link->ShowMsg(), S_OK);
    EXPECT_EQ(ui.MessageBoxes(), (std::vector<testsupport::ScriptedUserInterface::MessageBoxCall>{
                                     {"All went well", "Qvt", 0x30}}));
    EXPECT_EQ(log, CallLog{});
}

TEST_F(ParameterAccess, BroadcastRunsEachOperationWithAddress0AndRestoresTheHostsAddress) {
    first.Watch(link);
    ASSERT_EQ(link->put_Address(9), S_OK);
    const struct {
        const char* name;
        LONG broadcast;
        Bytes reply;
        std::vector<SHORT> seen;
    } cases[] = {
        {"off", 0, Word(1, 0), {9}},
        {"on", 1, Word(1, 0), {0}},
        {"on, the automation truth value", -1, Word(1, 0), {0}},
        {"on, and the read fails", 1, {}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(link->put_Broadcast(c.broadcast), S_OK);
        first.ClearScript();
        Queue(first, {c.reply});
        const std::size_t seenBefore = first.AddressesSeen().size();
        LONG value = 0;
        link->get_ParWord(1005, 0, &value);
        EXPECT_EQ(std::vector<SHORT>(first.AddressesSeen().begin() + static_cast<std::ptrdiff_t>(seenBefore),
                                     first.AddressesSeen().end()),
                  c.seen);
        SHORT address = -1;
        EXPECT_EQ(link->get_Address(&address), S_OK);
        EXPECT_EQ(address, 9);
    }
}

TEST_F(ParameterAccess, PacketHandsOutASliceOfTheHistory) {
    // Offset 32 (bytes 1 to 4 of the outgoing buffer): a slice of the copy the engine holds, no frames.
    BYTE out[5] = {0, 32, 0, 0, 0};
    BYTE in[6] = {7, 7, 7, 7, 7, 7};
    LONG length = 5;
    EXPECT_EQ(link->Packet(1, out, 5, in, &length), S_OK);
    EXPECT_EQ(Bytes(in, in + 6), (Bytes{0, 0, 0, 0, 0xAA, 7}));
    EXPECT_EQ(log, CallLog{testsupport::ResetCall()});

    // A slice beyond the history is refused: nothing is copied.
    BYTE beyond[5] = {0, 0xFF, 0xFF, 0, 0};
    BYTE untouched[3] = {7, 7, 7};
    length = 3;
    EXPECT_EQ(link->Packet(1, beyond, 5, untouched, &length), LINK_E_FAILED);
    EXPECT_EQ(Bytes(untouched, untouched + 3), (Bytes{7, 7, 7}));
    SHORT code = -1;
    EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
    EXPECT_EQ(code, 1);
}

TEST(Conversions, TheReadTypeFollowsTheAutomationTypeCode) {
    const struct {
        SHORT type;
        TD_TYPE expected;
    } cases[] = {
        {VT_I2, TD_SHORT},
        {VT_I4, TD_LONG},
        {VT_R4, TD_FLOAT},
        {VT_R8, TD_FLOAT},
        {VT_BOOL, TD_BOOL},
        {VT_UI1, TD_BYTE},
        {VT_UI2, TD_WORD},
        {VT_UI4, TD_DWORD},
        {VT_EMPTY, TD_NONE},
        {VT_BSTR, TD_NONE},
        {VT_I1, TD_NONE},
        {VT_I4 | VT_BYREF, TD_NONE},
        {static_cast<SHORT>(0x8003), TD_NONE}, // compared as unsigned 16 bits: no sign extension to VT_I4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(QvtLink::VarTypeToDataType(c.type), c.expected);
    }
}

TEST(Conversions, EveryValueTypeBecomesItsVariant) {
    const struct {
        const char* name;
        TD_TYPE type;
        double number;
        VARTYPE vt;
        LONGLONG bits; // the variant's value area, as far as its type reaches
        int width;     // bytes of bits that count
    } cases[] = {
        {"TD_CHAR -1", TD_CHAR, -1, VT_UI1, 0xFF, 1},
        {"TD_BYTE 200", TD_BYTE, 200, VT_UI1, 200, 1},
        {"TD_HEX8 0x81", TD_HEX8, 0x81, VT_UI1, 0x81, 1},
        {"TD_BOOL 1", TD_BOOL, 1, VT_BOOL, 0xFFFF, 2},
        {"TD_BOOL 0", TD_BOOL, 0, VT_BOOL, 0, 2},
        {"TD_SHORT -300", TD_SHORT, -300, VT_I2, 0xFED4, 2},
        {"TD_WORD 65535", TD_WORD, 65535, VT_I2, 0xFFFF, 2},
        {"TD_HEX16 0x8000", TD_HEX16, 0x8000, VT_I2, 0x8000, 2},
        {"TD_LONG -70000", TD_LONG, -70000, VT_I4, 0xFFFEEE90, 4},
        {"TD_DWORD 4294967295", TD_DWORD, 4294967295.0, VT_I4, 0xFFFFFFFF, 4},
        {"TD_HEX32 0x80000000", TD_HEX32, 2147483648.0, VT_I4, 0x80000000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SData data;
        data.SetType(c.type);
        double number = c.number;
        data.SetData(&number);
        VARIANT v = Variant(VT_EMPTY, 0x5555555555555555);
        QvtLink::DataToVariant(data, v);
        EXPECT_EQ(v.vt, c.vt);
        const auto mask = static_cast<ULONGLONG>((1ULL << (8 * c.width)) - 1);
        EXPECT_EQ(static_cast<ULONGLONG>(v.llVal) & mask, static_cast<ULONGLONG>(c.bits));
        // Only the value's own width is written.
        EXPECT_EQ(static_cast<ULONGLONG>(v.llVal) >> (8 * c.width), 0x5555555555555555ULL >> (8 * c.width));
    }

    SData floatData(2.5f);
    VARIANT v = Variant(VT_EMPTY, 0);
    QvtLink::DataToVariant(floatData, v);
    EXPECT_EQ(v.vt, VT_R4);
    EXPECT_EQ(v.fltVal, 2.5f);

    // An untyped value leaves the variant as the host passed it.
    SData untyped;
    VARIANT passed = Variant(VT_BSTR, 0x1234);
    QvtLink::DataToVariant(untyped, passed);
    EXPECT_EQ(passed.vt, VT_BSTR);
    EXPECT_EQ(passed.llVal, 0x1234);
}

TEST(Conversions, AVariantBecomesTheValueOfItsType) {
    const struct {
        const char* name;
        VARIANT value;
        TD_TYPE type;
        double number;
    } cases[] = {
        {"VT_I2", Variant(VT_I2, 0xFFFE), TD_SHORT, -2},
        {"VT_I4", Variant(VT_I4, 0xFFFFFFFF), TD_LONG, -1},
        {"VT_R4", R4(1.5f), TD_FLOAT, 1.5},
        {"VT_R8, clamped to the float range", R8(1e300), TD_FLOAT, 3.4028234663852886e38},
        {"VT_BOOL any nonzero", Variant(VT_BOOL, 0x0002), TD_BOOL, 1},
        {"VT_UI1", Variant(VT_UI1, 0xFF), TD_BYTE, 255},
        {"VT_UI2", Variant(VT_UI2, 0xFFFF), TD_WORD, 65535},
        {"VT_UI4", Variant(VT_UI4, 0xFFFFFFFF), TD_DWORD, 4294967295.0},
        {"VT_I4 by reference: not here", Variant(VT_I4 | VT_BYREF, 0), TD_NONE, 0},
        {"VT_BSTR", Variant(VT_BSTR, 0), TD_NONE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SData data;
        QvtLink::VariantToData(c.value, data);
        EXPECT_EQ(data.GetType(), c.type);
        double number = -1;
        data.GetData(number);
        if (c.type != TD_NONE) {
            EXPECT_EQ(number, c.number);
        }
    }
}

} // namespace
} // namespace linktest
