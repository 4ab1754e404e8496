// The parameter write: every row of the number space with the exact frames, the read-modify-write of the
// bit fields, and the life of the one-shot extended write flag.
#include "ScriptedEngine.h"

#include <algorithm>
#include <limits>

namespace protocoltest {
namespace {

using testsupport::DamagedFrame;

Bytes Reg(std::uint8_t reg) {
    return Frame(reg, 0, 0);
}
Bytes Select(std::uint8_t index) {
    return Frame(0x9A, index, 0);
}
Bytes Extended(std::uint8_t writeCommand) {
    return Frame(0x7E, writeCommand, 0);
}

struct Value {
    TD_TYPE type; // TD_NONE: an SData without a value
    double number;
};

void Fill(SData& data, Value value) {
    if (value.type == TD_NONE) return;
    data.SetType(value.type);
    double number = value.number;
    data.SetData(&number);
}

// Type and all four value bytes.
bool SameValue(const SData& a, const SData& b) {
    char bytesA[4];
    char bytesB[4];
    a.BufferGet(bytesA);
    b.BufferGet(bytesB);
    return a.GetType() == b.GetType() && std::equal(bytesA, bytesA + 4, bytesB);
}

constexpr Value kNone{TD_NONE, 0};
constexpr Value Word16(double number) {
    return {TD_WORD, number};
}

struct WriteCase {
    const char* name;
    std::int32_t number;
    Value value;
    bool armed; // ExtendedWrite before the write
    std::vector<Bytes> replies;
    std::vector<Bytes> requests;
    int outcome;
    bool armedAfter;
};

class ParameterWrite : public ScriptedEngine {
protected:
    void Run(const WriteCase& c, std::int32_t number) {
        log.clear();
        service.ClearScript();
        Queue(service, c.replies);
        engine.ExtendedWrite = c.armed ? 1 : 0;
        SData value;
        Fill(value, c.value);
        SData before;
        before = value;

        EXPECT_EQ(engine.WriteParameter(number, 4711, &value), c.outcome);
        EXPECT_EQ(log, OperationLog(c.requests));
        EXPECT_EQ(engine.ExtendedWrite, c.armedAfter ? 1 : 0);
        EXPECT_TRUE(SameValue(value, before)) << "the value must not change";
    }

    void RunAll(const std::vector<WriteCase>& cases) {
        for (const WriteCase& c : cases) {
            for (std::int32_t number : {c.number, c.number + 65536, c.number - 65536}) {
                SCOPED_TRACE(std::string(c.name) + ", as number " + std::to_string(number));
                Run(c, number);
            }
        }
    }
};

TEST_F(ParameterWrite, RegistersAndIndexedValues) {
    RunAll({
        {"1000: register 0", 1000, Word16(0x1234), false, {Word(0, 0)}, {{0x80, 0x34, 0x12, 0xA6}}, 0, false},
        {"1005: word", 1005, Word16(0x1234), false, {Word(0, 0)}, {{0x85, 0x34, 0x12, 0xA3}}, 0, false},
        {"1005: true", 1005, {TD_BOOL, 1}, false, {Word(0, 0)}, {{0x85, 0xFF, 0xFF, 0x85}}, 0, false},
        {"1005: false", 1005, {TD_BOOL, 0}, false, {Word(0, 0)}, {{0x85, 0x00, 0x00, 0x85}}, 0, false},
        {"1005: float -1.5 is -1",
         1005,
         {TD_FLOAT, -1.5},
         false,
         {Word(0, 0)},
         {{0x85, 0xFF, 0xFF, 0x85}},
         0,
         false},
        {"1005: float 2.9 is 2",
         1005,
         {TD_FLOAT, 2.9},
         false,
         {Word(0, 0)},
         {Frame(0x85, 0x02, 0x00)},
         0,
         false},
        {"1005: float 70000 sends its low 16 bits",
         1005,
         {TD_FLOAT, 70000},
         false,
         {Word(0, 0)},
         {{0x85, 0x70, 0x11, 0xE4}},
         0,
         false},
        {"1005: dword 70000",
         1005,
         {TD_DWORD, 70000},
         false,
         {Word(0, 0)},
         {{0x85, 0x70, 0x11, 0xE4}},
         0,
         false},
        {"1005: long -2", 1005, {TD_LONG, -2}, false, {Word(0, 0)}, {Frame(0x85, 0xFE, 0xFF)}, 0, false},
        {"1005: byte", 1005, {TD_BYTE, 200}, false, {Word(0, 0)}, {Frame(0x85, 0xC8, 0x00)}, 0, false},
        {"1126: command 0xFE", 1126, Word16(1), false, {Word(0, 0)}, {Frame(0xFE, 0x01, 0x00)}, 0, false},
        {"1127: command 0xFF",
         1127,
         Word16(0xABCD),
         false,
         {Word(0, 0)},
         {Frame(0xFF, 0xCD, 0xAB)},
         0,
         false},
        {"1005: refused", 1005, Word16(1), false, {Frame(0x46, 0, 0)}, {Frame(0x85, 1, 0)}, 1, false},
        {"1005: no reply", 1005, Word16(1), false, {kTimeout}, {Frame(0x85, 1, 0)}, 111, false},
        {"1128: not writable", 1128, Word16(1), false, {}, {}, 1, false},
        {"1129: not writable", 1129, Word16(1), false, {}, {}, 1, false},
        {"1130: index 0",
         1130,
         Word16(0x0203),
         false,
         {Word(0, 0), Word(0, 0)},
         {{0x9A, 0x00, 0x00, 0x9A}, {0x8B, 0x03, 0x02, 0x8A}},
         0,
         false},
        {"1159: index 29, true",
         1159,
         {TD_BOOL, 1},
         false,
         {Word(0, 0), Word(0, 0)},
         {{0x9A, 0x1D, 0x00, 0x87}, {0x8B, 0xFF, 0xFF, 0x8B}},
         0,
         false},
        {"1140: select refused", 1140, Word16(5), false, {Frame(0x4A, 0, 0)}, {Select(10)}, 1, false},
        {"1160: not writable", 1160, Word16(1), false, {}, {}, 1, false},
    });
}

TEST_F(ParameterWrite, EntryFields) {
    RunAll({
        {"2000: 32 bits in two halves",
         2000,
         {TD_DWORD, 0x12345678},
         false,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {{0x9A, 0x00, 0x00, 0x9A}, {0x86, 0x78, 0x56, 0xA8}, {0x87, 0x34, 0x12, 0xA1}},
         0,
         false},
        {"2000: -1 fills all 32 bits",
         2000,
         {TD_LONG, -1},
         false,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {Select(0), Frame(0x86, 0xFF, 0xFF), Frame(0x87, 0xFF, 0xFF)},
         0,
         false},
        {"2000: a truth value is 1",
         2000,
         {TD_BOOL, 1},
         false,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {Select(0), Frame(0x86, 0x01, 0x00), Frame(0x87, 0x00, 0x00)},
         0,
         false},
        {"2000: low half refused",
         2000,
         {TD_DWORD, 1},
         false,
         {Word(0, 0), Frame(0x46, 0, 0)},
         {Select(0), Frame(0x86, 0x01, 0x00)},
         1,
         false},
        {"2001: field 1",
         2001,
         Word16(2),
         false,
         {Word(0, 0), Word(0xFF, 0xAB), Word(0, 0)},
         {Select(0), Reg(8), {0x88, 0xFE, 0xAB, 0xDD}},
         0,
         false},
        {"2002: field 2",
         2002,
         Word16(1),
         false,
         {Word(0, 0), Word(0x00, 0x00), Word(0, 0)},
         {Select(0), Reg(8), Frame(0x88, 0x04, 0x00)},
         0,
         false},
        {"2003: field 3 cleared",
         2003,
         Word16(0),
         false,
         {Word(0, 0), Word(0xFF, 0x00), Word(0, 0)},
         {Select(0), Reg(8), Frame(0x88, 0xF7, 0x00)},
         0,
         false},
        {"2004: field 4",
         2004,
         Word16(3),
         false,
         {Word(0, 0), Word(0x00, 0x11), Word(0, 0)},
         {Select(0), Reg(8), Frame(0x88, 0x30, 0x11)},
         0,
         false},
        {"2005: field 5 takes only two bits",
         2005,
         Word16(5),
         false,
         {Word(0, 0), Word(0xFF, 0x00), Word(0, 0)},
         {Select(0), Reg(8), Frame(0x88, 0x7F, 0x00)},
         0,
         false},
        {"2006: field 6",
         2006,
         Word16(1),
         false,
         {Word(0, 0), Word(0x5C, 0xF0), Word(0, 0)},
         {Select(0), Reg(8), {0x88, 0x5C, 0xF1, 0x25}},
         0,
         false},
        {"2001: read fails, nothing written",
         2001,
         Word16(1),
         false,
         {Word(0, 0), kTimeout},
         {Select(0), Reg(8)},
         111,
         false},
        {"2007: no field 7, after the select", 2007, Word16(1), false, {Word(0, 0)}, {Select(0)}, 1, false},
        {"2906: entry 9",
         2906,
         Word16(3),
         false,
         {Word(0, 0), Word(0x00, 0x00), Word(0, 0)},
         {Select(9), Reg(8), Frame(0x88, 0x00, 0x03)},
         0,
         false},
        {"3000: entry 10, field 0",
         3000,
         Word16(7),
         false,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {{0x9A, 0x0A, 0x00, 0x90}, Frame(0x86, 0x07, 0x00), Frame(0x87, 0x00, 0x00)},
         0,
         false},
        {"3001: not writable", 3001, Word16(1), false, {}, {}, 1, false},
        {"4100: entry 11",
         4100,
         Word16(1),
         false,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {{0x9A, 0x0B, 0x00, 0x91}, Frame(0x86, 0x01, 0x00), Frame(0x87, 0x00, 0x00)},
         0,
         false},
        {"4899: entry 18, no field 99",
         4899,
         Word16(1),
         false,
         {Word(0, 0)},
         {{0x9A, 0x12, 0x00, 0x88}},
         1,
         false},
        {"4099: not writable", 4099, Word16(1), false, {}, {}, 1, false},
    });
}

TEST_F(ParameterWrite, BitFieldsOfSingleRegistersAreWrittenBackTwice) {
    // The register's read, then the same write frame twice.
    auto rmw = [](std::uint8_t reg, const Bytes& write) {
        return std::vector<Bytes>{Reg(reg), write, write};
    };
    const std::vector<Bytes> ok3 = {Word(0x11, 0x22), Word(0, 0), Word(0, 0)};
    RunAll({
        {"3100", 3100, Word16(0x5A), false, ok3, rmw(108, Frame(0xEC, 0x5A, 0x22)), 0, false},
        {"3101", 3101, Word16(0x5A), false, ok3, rmw(108, Frame(0xEC, 0x11, 0x5A)), 0, false},
        {"3110",
         3110,
         Word16(3),
         false,
         {Word(0x00, 0xFF), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0x03, 0xFF)),
         0,
         false},
        {"3111",
         3111,
         Word16(2),
         false,
         {Word(0xFF, 0x00), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0xFB, 0x00)),
         0,
         false},
        {"3112",
         3112,
         Word16(1),
         false,
         {Word(0x00, 0x00), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0x10, 0x00)),
         0,
         false},
        {"3113",
         3113,
         Word16(6),
         false,
         {Word(0x3F, 0x00), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0xBF, 0x00)),
         0,
         false},
        {"3114",
         3114,
         Word16(1),
         false,
         {Word(0xAA, 0xFF), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0xAA, 0xFD)),
         0,
         false},
        {"3115",
         3115,
         Word16(7),
         false,
         {Word(0x00, 0x00), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0x00, 0x1C)),
         0,
         false},
        {"3116",
         3116,
         Word16(0xFA),
         false,
         {Word(0x00, 0x1F), Word(0, 0), Word(0, 0)},
         rmw(104, Frame(0xE8, 0x00, 0x5F)),
         0,
         false},
        {"3120: high byte written as 0",
         3120,
         Word16(5),
         false,
         {Word(0xF0, 0x12), Word(0, 0), Word(0, 0)},
         rmw(25, {0x99, 0xF5, 0x00, 0x6C}),
         0,
         false},
        {"3121",
         3121,
         Word16(0xA),
         false,
         {Word(0x0F, 0x34), Word(0, 0), Word(0, 0)},
         rmw(25, Frame(0x99, 0xAF, 0x00)),
         0,
         false},
        {"3130",
         3130,
         Word16(1),
         false,
         {Word(0x00, 0x77), Word(0, 0), Word(0, 0)},
         rmw(18, Frame(0x92, 0x01, 0x00)),
         0,
         false},
        {"3133",
         3133,
         Word16(1),
         false,
         {Word(0x00, 0x77), Word(0, 0), Word(0, 0)},
         rmw(18, Frame(0x92, 0x08, 0x00)),
         0,
         false},
        {"3136: cleared, bit 0 of the value only",
         3136,
         Word16(2),
         false,
         {Word(0xFF, 0x00), Word(0, 0), Word(0, 0)},
         rmw(18, Frame(0x92, 0xBF, 0x00)),
         0,
         false},
        {"3160",
         3160,
         Word16(1),
         false,
         {Word(0xFF, 0x12), Word(0, 0), Word(0, 0)},
         rmw(69, Frame(0xC5, 0xFD, 0x12)),
         0,
         false},
        {"3163",
         3163,
         Word16(1),
         false,
         {Word(0x00, 0x12), Word(0, 0), Word(0, 0)},
         rmw(69, Frame(0xC5, 0x40, 0x12)),
         0,
         false},
        {"3164",
         3164,
         Word16(2),
         false,
         {Word(0x34, 0xFF), Word(0, 0), Word(0, 0)},
         rmw(69, Frame(0xC5, 0x34, 0xFE)),
         0,
         false},
        {"3167",
         3167,
         Word16(3),
         false,
         {Word(0x34, 0x00), Word(0, 0), Word(0, 0)},
         rmw(69, Frame(0xC5, 0x34, 0xC0)),
         0,
         false},
        {"3110: read fails, nothing written",
         3110,
         Word16(1),
         false,
         {Frame(0x46, 0, 0)},
         {Reg(104)},
         1,
         false},
        {"3110: first write times out, no second",
         3110,
         Word16(1),
         false,
         {Word(0, 0), kTimeout},
         {{0x68, 0x00, 0x00, 0x68}, Frame(0xE8, 0x01, 0x00)},
         111,
         false},
        {"3110: second write damaged",
         3110,
         Word16(1),
         false,
         {Word(0, 0), Word(0, 0), DamagedFrame(0, 0, 0)},
         rmw(104, Frame(0xE8, 0x01, 0x00)),
         3,
         false},
        {"3102: gap", 3102, Word16(1), false, {}, {}, 1, false},
        {"3140: read only", 3140, Word16(1), false, {}, {}, 1, false},
        {"3141: read only", 3141, Word16(1), false, {}, {}, 1, false},
        {"3168: gap", 3168, Word16(1), false, {}, {}, 1, false},
    });
}

TEST_F(ParameterWrite, ServiceNumbersAndReadOnlyNumbers) {
    RunAll({
        {"65009: command 1 to register 114",
         65009,
         kNone,
         false,
         {Word(0, 0)},
         {{0xF2, 0x01, 0x00, 0xF3}},
         0,
         false},
        {"1114 with 1: the same frame",
         1114,
         Word16(1),
         false,
         {Word(0, 0)},
         {{0xF2, 0x01, 0x00, 0xF3}},
         0,
         false},
        {"65009: 0x43 refuses it, its command being 0xF2",
         65009,
         Word16(1),
         false,
         {Frame(0x43, 0, 0)},
         {Frame(0xF2, 0x01, 0x00)},
         1,
         false},
        {"1113: 0x43 accepts command 0xF1",
         1113,
         Word16(1),
         false,
         {Frame(0x43, 0, 0)},
         {Frame(0xF1, 0x01, 0x00)},
         0,
         false},
        {"3150", 3150, Word16(1), false, {}, {}, 1, false},
        {"3151", 3151, Word16(1), false, {}, {}, 1, false},
        {"3300", 3300, Word16(1), false, {}, {}, 1, false},
        {"3301", 3301, Word16(1), false, {}, {}, 1, false},
        {"65000", 65000, Word16(1), false, {}, {}, 1, false},
        {"65001", 65001, Word16(1), false, {}, {}, 1, false},
        {"65003", 65003, Word16(1), false, {}, {}, 1, false},
        {"65004", 65004, Word16(1), false, {}, {}, 1, false},
        {"65010", 65010, Word16(1), false, {}, {}, 1, false},
        {"65011", 65011, Word16(1), false, {}, {}, 1, false},
        {"65024", 65024, Word16(1), false, {}, {}, 1, false},
        {"65535", 65535, Word16(1), false, {}, {}, 1, false},
        {"0", 0, Word16(1), false, {}, {}, 1, false},
    });
}

TEST_F(ParameterWrite, ExtendedWriteFlagLife) {
    RunAll({
        {"65002 with 1 arms", 65002, Word16(1), false, {}, {}, 0, true},
        {"65002 with 0 disarms", 65002, Word16(0), true, {}, {}, 0, false},
        {"65002 looks at the low 16 bits only", 65002, {TD_DWORD, 0x10000}, true, {}, {}, 0, false},
        {"65002 with -1 arms", -534, {TD_LONG, -1}, false, {}, {}, 0, true},
        {"1005 armed: extended command",
         1005,
         Word16(0x1234),
         true,
         {Word(0, 0)},
         {{0x7E, 0x85, 0x00, 0xFB}},
         0,
         false},
        {"1005 armed, refused: the flag is gone all the same",
         1005,
         Word16(1),
         true,
         {Frame(0x46, 0, 0)},
         {Extended(0x85)},
         1,
         false},
        {"1005 armed, without a value: the extended command needs none",
         1005,
         kNone,
         true,
         {Word(0, 0)},
         {Extended(0x85)},
         0,
         false},
        {"1016 armed: nothing sent", 1016, Word16(1), true, {}, {}, 0, false},
        {"1130 armed: value written, flag kept",
         1130,
         Word16(5),
         true,
         {Word(0, 0), Word(0, 0)},
         {Select(0), Frame(0x8B, 0x05, 0x00)},
         0,
         true},
        {"2000 armed",
         2000,
         Word16(5),
         true,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {Select(0), {0x7E, 0x86, 0x00, 0xF8}, {0x7E, 0x87, 0x00, 0xF9}},
         0,
         false},
        {"2003 armed",
         2003,
         Word16(5),
         true,
         {Word(0, 0), Word(0, 0)},
         {Select(0), {0x7E, 0x88, 0x00, 0xF6}},
         0,
         false},
        {"2007 armed: cleared after the select", 2007, Word16(5), true, {Word(0, 0)}, {Select(0)}, 1, false},
        {"2000 armed, select fails: flag kept", 2000, Word16(5), true, {kTimeout}, {Select(0)}, 111, true},
        {"2000 armed, low half refused",
         2000,
         Word16(5),
         true,
         {Word(0, 0), Frame(0x46, 0, 0)},
         {Select(0), Extended(0x86)},
         1,
         false},
        {"3100 armed", 3100, Word16(5), true, {Word(0, 0)}, {{0x7E, 0xEC, 0x00, 0x92}}, 0, false},
        {"3101 armed", 3101, Word16(5), true, {Word(0, 0)}, {Extended(0xEC)}, 0, false},
        {"3110 armed", 3110, Word16(5), true, {Word(0, 0)}, {{0x7E, 0xE8, 0x00, 0x96}}, 0, false},
        {"3116 armed", 3116, Word16(5), true, {Word(0, 0)}, {Extended(0xE8)}, 0, false},
        {"3120 armed", 3120, Word16(5), true, {Word(0, 0)}, {{0x7E, 0x99, 0x00, 0xE7}}, 0, false},
        {"3130 armed", 3130, Word16(5), true, {Word(0, 0)}, {{0x7E, 0x92, 0x00, 0xEC}}, 0, false},
        {"3136 armed, no reply: cleared", 3136, Word16(5), true, {kTimeout}, {Extended(0x92)}, 111, false},
        {"3160 armed: value written, flag kept",
         3160,
         Word16(1),
         true,
         {Word(0, 0), Word(0, 0), Word(0, 0)},
         {Reg(69), Frame(0xC5, 0x01, 0x00), Frame(0xC5, 0x01, 0x00)},
         0,
         true},
        {"65009 armed: flag kept", 65009, Word16(1), true, {Word(0, 0)}, {Frame(0xF2, 0x01, 0x00)}, 0, true},
        {"3001 armed: cleared", 3001, Word16(1), true, {}, {}, 1, false},
        {"3140 armed: cleared", 3140, Word16(1), true, {}, {}, 1, false},
        {"65000 armed: cleared", 65000, Word16(1), true, {}, {}, 1, false},
        {"1128 armed: cleared", 1128, Word16(1), true, {}, {}, 1, false},
    });
}

TEST_F(ParameterWrite, ArmedFlagSurvivesReadsAndServesOneWrite) {
    SData value;
    Fill(value, Word16(1));
    ASSERT_EQ(engine.WriteParameter(65002, 0, &value), 0);
    service.QueueReply(Word(0, 0));
    SData read;
    ASSERT_EQ(engine.ReadParameter(1005, 0, &read), 0);
    EXPECT_EQ(engine.ExtendedWrite, 1);

    Fill(value, Word16(0x1234));
    service.QueueReply(Word(0, 0));
    service.QueueReply(Word(0, 0));
    EXPECT_EQ(engine.WriteParameter(1005, 0, &value), 0);
    EXPECT_EQ(engine.WriteParameter(1005, 0, &value), 0);
    EXPECT_EQ(log, (CallLog{ResetCall(), ResetCall(), PutCall(Reg(5)), GetCall(4, kTestTimeout), ResetCall(),
                            PutCall({0x7E, 0x85, 0x00, 0xFB}), GetCall(4, kTestTimeout), ResetCall(),
                            PutCall({0x85, 0x34, 0x12, 0xA3}), GetCall(4, kTestTimeout)}));
}

TEST_F(ParameterWrite, OnlyTheListedRegistersLackTheExtendedCommand) {
    const std::uint8_t without[] = {16, 19,  20,  21,  31,  44,  64,  67,  69,  70,  72,  79,  80,  85, 86,
                                    87, 105, 109, 110, 111, 113, 114, 115, 116, 117, 118, 119, 120, 121};
    SData value;
    Fill(value, Word16(1));
    for (int reg = 0; reg < 128; ++reg) {
        SCOPED_TRACE(1000 + reg);
        const bool lacks = std::find(std::begin(without), std::end(without), reg) != std::end(without);
        log.clear();
        service.ClearScript();
        service.QueueReply(Word(0, 0));
        engine.ExtendedWrite = 1;
        EXPECT_EQ(engine.WriteParameter(1000 + reg, 0, &value), 0);
        const auto command = static_cast<std::uint8_t>(0x80 + reg);
        EXPECT_EQ(log, lacks ? OperationLog({}) : OperationLog({Extended(command)}));
        EXPECT_EQ(engine.ExtendedWrite, 0);
    }
}

TEST_F(ParameterWrite, WithoutAValueNothingIsSent) {
    RunAll({
        {"1005", 1005, kNone, false, {}, {}, 1, false},
        {"1130: not even the select", 1130, kNone, false, {}, {}, 1, false},
        {"1130 armed", 1130, kNone, true, {}, {}, 1, true},
        {"2000: not even the select", 2000, kNone, false, {}, {}, 1, false},
        {"2001", 2001, kNone, false, {}, {}, 1, false},
        {"2007: the select, as for any value", 2007, kNone, false, {Word(0, 0)}, {Select(0)}, 1, false},
        {"2001 armed: the extended command needs none",
         2001,
         kNone,
         true,
         {Word(0, 0), Word(0, 0)},
         {Select(0), Extended(0x88)},
         0,
         false},
        {"3110: not even the read", 3110, kNone, false, {}, {}, 1, false},
        {"3110 armed", 3110, kNone, true, {Word(0, 0)}, {Extended(0xE8)}, 0, false},
        {"3160", 3160, kNone, false, {}, {}, 1, false},
        {"65002 leaves the flag", 65002, kNone, true, {}, {}, 1, true},
        {"65009 needs no value", 65009, kNone, false, {Word(0, 0)}, {Frame(0xF2, 0x01, 0x00)}, 0, false},
    });
}

// No frame can carry these: they are refused like a write without a value, not sent as 0.
TEST_F(ParameterWrite, ValuesNoFrameCanCarryAreRefusedWithoutAFrame) {
    const double kTwoTo63 = 9223372036854775808.0;
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             kTwoTo63,
                             -kTwoTo63,
                             1e38};
    for (const double number : values) {
        const Value value{TD_FLOAT, number};
        RunAll({
            {"1005", 1005, value, false, {}, {}, 1, false},
            {"1130: not even the select", 1130, value, false, {}, {}, 1, false},
            {"2000: not even the select", 2000, value, false, {}, {}, 1, false},
            {"3160: not even the read", 3160, value, false, {}, {}, 1, false},
            {"65002 leaves the flag", 65002, value, true, {}, {}, 1, true},
        });
    }
}

TEST_F(ParameterWrite, RefusesWithoutAValueObject) {
    engine.ExtendedWrite = 1;
    EXPECT_EQ(engine.WriteParameter(1005, 0, nullptr), 1);
    EXPECT_EQ(log, OperationLog({}));
    EXPECT_EQ(engine.ExtendedWrite, 1);
}

} // namespace
} // namespace protocoltest
