// The parameter read: every row of the number space, the exact frames it sends and the value it delivers.
#include "ScriptedEngine.h"

namespace protocoltest {
namespace {

Bytes Reg(std::uint8_t reg) {
    return Frame(reg, 0, 0);
}
Bytes Select(std::uint8_t index) {
    return Frame(0x9A, index, 0);
}
Bytes Ext(std::uint8_t location) {
    return Frame(0x7E, 0x7F, location);
}

// The value the caller passes in, standing for whatever it held before: a failed read must leave it.
constexpr float kUntouched = 7.5f;

struct ReadCase {
    const char* name;
    std::int32_t number;
    std::vector<Bytes> replies; // the drive's answers, in order; kTimeout for none
    std::vector<Bytes> requests;
    int outcome;
    TD_TYPE type; // TD_NONE: the value stays as passed
    double value;
};

class ParameterRead : public ScriptedEngine {
protected:
    void Run(const ReadCase& c, std::int32_t number, std::int32_t subIndex) {
        log.clear();
        service.ClearScript();
        Queue(service, c.replies);
        SData value(kUntouched);

        EXPECT_EQ(engine.ReadParameter(number, subIndex, &value), c.outcome);
        EXPECT_EQ(log, OperationLog(c.requests));
        double got = -1;
        value.GetData(got);
        if (c.type == TD_NONE) {
            EXPECT_EQ(value.GetType(), TD_FLOAT);
            EXPECT_EQ(got, kUntouched);
        } else {
            EXPECT_EQ(value.GetType(), c.type);
            EXPECT_EQ(got, c.value);
        }
    }

    void RunAll(const std::vector<ReadCase>& cases) {
        for (const ReadCase& c : cases) {
            // Only the low 16 bits of the number count, and the sub-index never does.
            const std::int32_t aliases[] = {c.number, c.number + 65536, c.number - 65536};
            for (std::int32_t number : aliases) {
                SCOPED_TRACE(std::string(c.name) + ", as number " + std::to_string(number));
                Run(c, number, number == c.number ? 0 : 98765);
            }
        }
    }
};

TEST_F(ParameterRead, RegistersAndIndexedValues) {
    RunAll({
        {"1000: register 0", 1000, {Word(0x34, 0x12)}, {Reg(0)}, 0, TD_WORD, 0x1234},
        {"1005: register 5", 1005, {Word(0xFF, 0xFF)}, {{0x05, 0x00, 0x00, 0x05}}, 0, TD_WORD, 0xFFFF},
        {"1125: register 125", 1125, {Word(0x01, 0x80)}, {Reg(125)}, 0, TD_WORD, 0x8001},
        {"1126: command byte 0x7E", 1126, {Word(0x02, 0)}, {{0x7E, 0x00, 0x00, 0x7E}}, 0, TD_WORD, 2},
        {"1127: command byte 0x7F", 1127, {Word(0x03, 0)}, {{0x7F, 0x00, 0x00, 0x7F}}, 0, TD_WORD, 3},
        {"condition reply still delivers", 1010, {Frame(0xE3, 0x22, 0x11)}, {Reg(10)}, 0, TD_WORD, 0x1122},
        {"refused", 1010, {Frame(0x46, 0x22, 0x11)}, {Reg(10)}, 1, TD_NONE, 0},
        {"no reply", 1010, {kTimeout}, {Reg(10)}, 111, TD_NONE, 0},
        {"damaged reply", 1010, {testsupport::DamagedFrame(0, 1, 2)}, {Reg(10)}, 3, TD_NONE, 0},
        {"999: below the space", 999, {}, {}, 1, TD_NONE, 0},
        {"1128: not readable", 1128, {}, {}, 1, TD_NONE, 0},
        {"1129: not readable", 1129, {}, {}, 1, TD_NONE, 0},
        {"1130: index 0",
         1130,
         {Word(0, 0), Word(0x02, 0x01)},
         {{0x9A, 0x00, 0x00, 0x9A}, {0x0B, 0x00, 0x00, 0x0B}},
         0,
         TD_WORD,
         0x0102},
        {"1159: index 29",
         1159,
         {Word(0, 0), Word(0xFE, 0xCA)},
         {{0x9A, 0x1D, 0x00, 0x87}, Reg(11)},
         0,
         TD_WORD,
         0xCAFE},
        {"1130: select refused", 1130, {Frame(0x4A, 0, 0)}, {Select(0)}, 1, TD_NONE, 0},
        {"1130: value times out", 1130, {Word(0, 0), kTimeout}, {Select(0), Reg(11)}, 111, TD_NONE, 0},
        {"1160: not readable", 1160, {}, {}, 1, TD_NONE, 0},
    });
}

TEST_F(ParameterRead, EntryFields) {
    // Register 8 answers 1011 1001 / 1111 1110: fields 1 to 6 hold 1, 0, 1, 3, 2, 2.
    const Bytes fields = Word(0xB9, 0xFE);
    RunAll({
        {"2000: entry 0, field 0",
         2000,
         {Word(0, 0), Word(0x34, 0x12), Word(0x01, 0x00)},
         {{0x9A, 0x00, 0x00, 0x9A}, Reg(6), Reg(7)},
         0,
         TD_DWORD,
         0x00011234},
        {"2001: field 1", 2001, {Word(0, 0), fields}, {Select(0), Reg(8)}, 0, TD_WORD, 1},
        {"2002: field 2 clear", 2002, {Word(0, 0), fields}, {Select(0), Reg(8)}, 0, TD_WORD, 0},
        {"2002: field 2 set", 2002, {Word(0, 0), Word(0x46, 0)}, {Select(0), Reg(8)}, 0, TD_WORD, 1},
        {"2003: field 3", 2003, {Word(0, 0), fields}, {Select(0), Reg(8)}, 0, TD_WORD, 1},
        {"2004: field 4", 2004, {Word(0, 0), fields}, {Select(0), Reg(8)}, 0, TD_WORD, 3},
        {"2005: field 5", 2005, {Word(0, 0), fields}, {Select(0), Reg(8)}, 0, TD_WORD, 2},
        {"2006: field 6", 2006, {Word(0, 0), fields}, {Select(0), Reg(8)}, 0, TD_WORD, 2},
        {"2007: no field 7, after the select", 2007, {Word(0, 0)}, {Select(0)}, 1, TD_NONE, 0},
        {"2099: no field 99", 2099, {Word(0, 0)}, {Select(0)}, 1, TD_NONE, 0},
        {"2100: entry 1",
         2100,
         {Word(0, 0), Word(0xFF, 0xFF), Word(0xFF, 0xFF)},
         {Select(1), Reg(6), Reg(7)},
         0,
         TD_DWORD,
         4294967295.0},
        {"2905: entry 9, field 5", 2905, {Word(0, 0), Word(0xC0, 0)}, {Select(9), Reg(8)}, 0, TD_WORD, 3},
        {"3000: entry 10, field 0",
         3000,
         {Word(0, 0), Word(0x02, 0), Word(0, 0)},
         {{0x9A, 0x0A, 0x00, 0x90}, Reg(6), Reg(7)},
         0,
         TD_DWORD,
         2},
        {"3001: entry 10 has no other field", 3001, {}, {}, 1, TD_NONE, 0},
        {"4099: between the entry ranges", 4099, {}, {}, 1, TD_NONE, 0},
        {"4100: entry 11",
         4100,
         {Word(0, 0), Word(0x10, 0), Word(0x20, 0)},
         {{0x9A, 0x0B, 0x00, 0x91}, Reg(6), Reg(7)},
         0,
         TD_DWORD,
         0x00200010},
        {"4806: entry 18, field 6", 4806, {Word(0, 0), Word(0, 0x03)}, {Select(18), Reg(8)}, 0, TD_WORD, 3},
        {"4899: entry 18, no field 99", 4899, {Word(0, 0)}, {{0x9A, 0x12, 0x00, 0x88}}, 1, TD_NONE, 0},
        {"4900: above the entries", 4900, {}, {}, 1, TD_NONE, 0},
        {"select times out", 2001, {kTimeout}, {Select(0)}, 111, TD_NONE, 0},
        {"high half refused",
         2000,
         {Word(0, 0), Word(1, 2), Frame(0x46, 0, 0)},
         {Select(0), Reg(6), Reg(7)},
         1,
         TD_NONE,
         0},
    });
}

TEST_F(ParameterRead, BitFieldsOfSingleRegisters) {
    const Bytes r104 = Word(0xE4, 0xBA); // 11 10 01 00 / 101 110 10
    const Bytes r25 = Word(0xA5, 0xFF);  // 1010 0 101
    const Bytes r18 = Word(0x4B, 0xFF);  // bits 0 to 6: 1 1 0 1 0 0 1
    const Bytes r69 = Word(0xE4, 0x1B);  // 11 10 01 00 / 00 01 10 11
    RunAll({
        {"3100: register 108 low byte", 3100, {Word(0xA5, 0x5A)}, {Reg(108)}, 0, TD_BYTE, 0xA5},
        {"3101: register 108 high byte", 3101, {Word(0xA5, 0x5A)}, {Reg(108)}, 0, TD_BYTE, 0x5A},
        {"3102: gap", 3102, {}, {}, 1, TD_NONE, 0},
        {"3110", 3110, {r104}, {Reg(104)}, 0, TD_WORD, 0},
        {"3111", 3111, {r104}, {Reg(104)}, 0, TD_WORD, 1},
        {"3112", 3112, {r104}, {Reg(104)}, 0, TD_WORD, 2},
        {"3113", 3113, {r104}, {Reg(104)}, 0, TD_WORD, 3},
        {"3114", 3114, {r104}, {Reg(104)}, 0, TD_WORD, 2},
        {"3115", 3115, {r104}, {Reg(104)}, 0, TD_WORD, 6},
        {"3116", 3116, {r104}, {Reg(104)}, 0, TD_WORD, 5},
        {"3117: gap", 3117, {}, {}, 1, TD_NONE, 0},
        {"3120", 3120, {r25}, {Reg(25)}, 0, TD_WORD, 5},
        {"3121", 3121, {r25}, {Reg(25)}, 0, TD_WORD, 10},
        {"3122: gap", 3122, {}, {}, 1, TD_NONE, 0},
        {"3130", 3130, {r18}, {Reg(18)}, 0, TD_WORD, 1},
        {"3131", 3131, {r18}, {Reg(18)}, 0, TD_WORD, 1},
        {"3132", 3132, {r18}, {Reg(18)}, 0, TD_WORD, 0},
        {"3133", 3133, {r18}, {Reg(18)}, 0, TD_WORD, 1},
        {"3134", 3134, {r18}, {Reg(18)}, 0, TD_WORD, 0},
        {"3135", 3135, {r18}, {Reg(18)}, 0, TD_WORD, 0},
        {"3136", 3136, {r18}, {Reg(18)}, 0, TD_WORD, 1},
        {"3136: bit 7 is not bit 6", 3136, {Word(0xBF, 0)}, {Reg(18)}, 0, TD_WORD, 0},
        {"3137: gap", 3137, {}, {}, 1, TD_NONE, 0},
        {"3140: register 105 low byte", 3140, {Word(0x12, 0x34)}, {Reg(105)}, 0, TD_WORD, 0x12},
        {"3141: register 105 high byte", 3141, {Word(0x12, 0x34)}, {Reg(105)}, 0, TD_WORD, 0x34},
        {"3142: gap", 3142, {}, {}, 1, TD_NONE, 0},
        {"3160", 3160, {r69}, {Reg(69)}, 0, TD_WORD, 0},
        {"3161", 3161, {r69}, {Reg(69)}, 0, TD_WORD, 1},
        {"3162", 3162, {r69}, {Reg(69)}, 0, TD_WORD, 2},
        {"3163", 3163, {r69}, {Reg(69)}, 0, TD_WORD, 3},
        {"3164", 3164, {r69}, {Reg(69)}, 0, TD_WORD, 3},
        {"3165", 3165, {r69}, {Reg(69)}, 0, TD_WORD, 2},
        {"3166", 3166, {r69}, {Reg(69)}, 0, TD_WORD, 1},
        {"3167", 3167, {r69}, {Reg(69)}, 0, TD_WORD, 0},
        {"3168: gap", 3168, {}, {}, 1, TD_NONE, 0},
        {"3110: refused", 3110, {Frame(0x40, 1, 2)}, {Reg(104)}, 1, TD_NONE, 0},
    });
}

TEST_F(ParameterRead, CounterModeAndLocations) {
    RunAll({
        {"3150: registers 31 and 111",
         3150,
         {Word(0x78, 0x56), Word(0x34, 0x12)},
         {Reg(31), Reg(111)},
         0,
         TD_DWORD,
         0x12345678},
        {"3150: high half times out",
         3150,
         {Word(0x78, 0x56), kTimeout},
         {Reg(31), Reg(111)},
         111,
         TD_NONE,
         0},
        {"3151: bit 0 set", 3151, {Word(0x01, 0)}, {Reg(53)}, 0, TD_WORD, 6},
        {"3151: bit 0 clear", 3151, {Word(0xFE, 0xFF)}, {Reg(53)}, 0, TD_WORD, 4},
        {"3152: gap", 3152, {}, {}, 1, TD_NONE, 0},
        {"3300: location from register 72",
         3300,
         {Word(0x34, 0x12), Word(0xCD, 0xAB)},
         {Reg(72), {0x7F, 0x34, 0x12, 0x59}},
         0,
         TD_WORD,
         0xABCD},
        {"3300: register 72 times out", 3300, {kTimeout}, {Reg(72)}, 111, TD_NONE, 0},
        {"3300: location refused",
         3300,
         {Word(0x34, 0x12), Frame(0x46, 0, 0)},
         {Reg(72), Frame(0x7F, 0x34, 0x12)},
         1,
         TD_NONE,
         0},
        {"3301: 8-bit location from register 72's low byte",
         3301,
         {Word(0x34, 0x12), Word(0x01, 0x02)},
         {Reg(72), {0x7E, 0x7F, 0x34, 0x35}},
         0,
         TD_WORD,
         0x0201},
        {"3302: gap", 3302, {}, {}, 1, TD_NONE, 0},
        {"3299: gap", 3299, {}, {}, 1, TD_NONE, 0},
        {"65024: location 0", 65024, {Word(0x11, 0x22)}, {{0x7E, 0x7F, 0x00, 0x01}}, 0, TD_WORD, 0x2211},
        {"65279: location 255", 65279, {Word(0x11, 0x22)}, {{0x7E, 0x7F, 0xFF, 0xFE}}, 0, TD_WORD, 0x2211},
        {"65100: location 76", 65100, {Word(0x11, 0x22)}, {Ext(76)}, 0, TD_WORD, 0x2211},
        {"65023: gap", 65023, {}, {}, 1, TD_NONE, 0},
    });
}

TEST_F(ParameterRead, ServiceBlock) {
    RunAll({
        {"65003: register 1 high byte", 65003, {Word(0x1F, 0x64)}, {Reg(1)}, 0, TD_BYTE, 0x64},
        {"65003: refused", 65003, {Frame(0x46, 0, 0)}, {Reg(1)}, 1, TD_NONE, 0},
        {"65010: zero without exchange", 65010, {}, {}, 0, TD_DWORD, 0},
        {"65002: written only", 65002, {}, {}, 1, TD_NONE, 0},
        {"65009: written only", 65009, {}, {}, 1, TD_NONE, 0},
        {"65005: gap", 65005, {}, {}, 1, TD_NONE, 0},
        {"65012: gap", 65012, {}, {}, 1, TD_NONE, 0},
        {"64999: gap", 64999, {}, {}, 1, TD_NONE, 0},
        {"0: nothing", 0, {}, {}, 1, TD_NONE, 0},
    });
}

TEST_F(ParameterRead, RefusesWithoutAValueToFill) {
    EXPECT_EQ(engine.ReadParameter(1000, 0, nullptr), 1);
    EXPECT_EQ(log, OperationLog({}));
}

constexpr double kTagQvt5 = 0x35545651; // 'Q' 'V' 'T' '5', first character in the lowest byte
constexpr double kTagQvt9 = 0x39545651;
constexpr double kTagQvta = 0x61545651;

struct IdentificationCase {
    const char* name;
    std::vector<Bytes> replies;
    std::vector<Bytes> requests;
    int outcome;
    double tag; // 0: the value stays as passed
    std::uint8_t variantA;
    std::uint8_t variant9;
};

TEST_F(ParameterRead, IdentificationDecidesTheVariant) {
    const IdentificationCase cases[] = {
        {"register 10 says variant a", {Word(0x01, 0)}, {Reg(10)}, 0, kTagQvta, 1, 1},
        {"version 2", {Word(0, 0), Word(0, 2)}, {Reg(10), Reg(1)}, 0, kTagQvt5, 0, 0},
        {"version 3", {Word(0, 0), Word(0, 3)}, {Reg(10), Reg(1)}, 0, kTagQvt9, 0, 1},
        {"version 39", {Word(2, 0), Word(0, 39)}, {Reg(10), Reg(1)}, 0, kTagQvt9, 0, 1},
        {"version 40", {Word(0, 0), Word(0, 40)}, {Reg(10), Reg(1)}, 0, kTagQvt5, 0, 0},
        {"version 0", {Word(0, 0), Word(0, 0)}, {Reg(10), Reg(1)}, 0, kTagQvt5, 0, 0},
        {"version 255", {Word(0, 0), Word(0, 255)}, {Reg(10), Reg(1)}, 0, kTagQvt5, 0, 0},
        {"register 10 times out", {kTimeout, Word(0, 3)}, {Reg(10), Reg(1)}, 0, kTagQvt9, 0, 1},
        {"register 10 damaged",
         {testsupport::DamagedFrame(0, 1, 0), Word(0, 3)},
         {Reg(10), Reg(1)},
         0,
         kTagQvt9,
         0,
         1},
        {"register 10 refuses, though saying a",
         {Frame(0x46, 0x01, 0), Word(0, 2)},
         {Reg(10), Reg(1)},
         0,
         kTagQvt5,
         0,
         0},
        {"register 1 times out", {Word(0, 0), kTimeout}, {Reg(10), Reg(1)}, 111, 0, 1, 1},
    };
    for (const IdentificationCase& c : cases) {
        for (std::int32_t number : {65000, -536}) {
            SCOPED_TRACE(std::string(c.name) + ", as number " + std::to_string(number));
            log.clear();
            service.ClearScript();
            Queue(service, c.replies);
            QvtProtocol::VariantA = 1;
            QvtProtocol::Variant9 = 1;
            SData value(kUntouched);

            EXPECT_EQ(engine.ReadParameter(number, 0, &value), c.outcome);
            EXPECT_EQ(log, OperationLog(c.requests));
            double got = 0;
            value.GetData(got);
            EXPECT_EQ(value.GetType(), c.tag == 0 ? TD_FLOAT : TD_DWORD);
            EXPECT_EQ(got, c.tag == 0 ? kUntouched : c.tag);
            EXPECT_EQ(QvtProtocol::VariantA.load(), c.variantA);
            EXPECT_EQ(QvtProtocol::Variant9.load(), c.variant9);
        }
    }
}

struct StatusCase {
    const char* name;
    std::uint8_t variantA;
    std::uint8_t variant9Before;
    std::vector<Bytes> replies;
    std::vector<Bytes> requests;
    int outcome;
    double status; // -1: the value stays as passed
    std::uint8_t variant9After;
};

TEST_F(ParameterRead, StatusReportsTheConditionBits) {
    const StatusCase cases[] = {
        {"no condition", 0, 0, {Word(0x34, 0x12), Word(0, 2)}, {Reg(88), Reg(1)}, 0, 0, 0},
        {"condition 0xE3", 0, 0, {Frame(0xE3, 1, 0), Word(0, 2)}, {Reg(88), Reg(1)}, 0, 0x4, 0},
        {"zero word adds 0x200", 0, 0, {Frame(0xE3, 0, 0), Word(0, 2)}, {Reg(88), Reg(1)}, 0, 0x204, 0},
        {"low byte 0, high not", 0, 0, {Frame(0xE3, 0, 0x12), Word(0, 2)}, {Reg(88), Reg(1)}, 0, 0x4, 0},
        {"zero word, variant a, adds 0x100000",
         1,
         0,
         {Word(0, 0), Word(0, 2)},
         {Reg(88), Reg(1)},
         0,
         0x100000,
         0},
        {"unlisted code", 0, 0, {Frame(0x05, 7, 0), Word(0, 2)}, {Reg(88), Reg(1)}, 0, 0x8000, 0},
        {"version 3 sets variant 9", 0, 0, {Word(1, 0), Word(0, 3)}, {Reg(88), Reg(1)}, 0, 0, 1},
        {"version 40 leaves variant 9 set", 0, 1, {Word(1, 0), Word(0, 40)}, {Reg(88), Reg(1)}, 0, 0, 1},
        {"register 1 fails after the value is in",
         0,
         0,
         {Frame(0xE1, 0, 0), kTimeout},
         {Reg(88), Reg(1)},
         111,
         0x201,
         0},
        {"register 88 refused", 0, 0, {Frame(0x46, 0, 0)}, {Reg(88)}, 1, -1, 0},
    };
    for (const StatusCase& c : cases) {
        for (std::int32_t number : {65001, -535}) {
            SCOPED_TRACE(std::string(c.name) + ", as number " + std::to_string(number));
            log.clear();
            service.ClearScript();
            Queue(service, c.replies);
            QvtProtocol::VariantA = c.variantA;
            QvtProtocol::Variant9 = c.variant9Before;
            SData value(kUntouched);

            EXPECT_EQ(engine.ReadParameter(number, 0, &value), c.outcome);
            EXPECT_EQ(log, OperationLog(c.requests));
            double got = 0;
            value.GetData(got);
            EXPECT_EQ(value.GetType(), c.status < 0 ? TD_FLOAT : TD_DWORD);
            EXPECT_EQ(got, c.status < 0 ? kUntouched : c.status);
            EXPECT_EQ(QvtProtocol::Variant9.load(), c.variant9After);
            EXPECT_EQ(QvtProtocol::VariantA.load(), c.variantA);
        }
    }
}

struct HistorySizeCase {
    const char* name;
    Bytes reply;
    int outcome;
    std::int32_t historyCount;
    double value; // -1: the value stays as passed
};

TEST_F(ParameterRead, HistorySizeDecidesTheNumberOfRecords) {
    const HistorySizeCase cases[] = {
        {"version 100, format 31", Word(31, 100), 0, 64, 31},
        {"version 100, format 255", Word(255, 100), 0, 64, 255},
        {"version 100, format 30", Word(30, 100), 0, 168, 30},
        {"version 99, format 31", Word(31, 99), 0, 168, 31},
        {"version 101, format 31", Word(31, 101), 0, 168, 31},
        {"no reply", kTimeout, 111, 5, -1},
    };
    for (const HistorySizeCase& c : cases) {
        for (std::int32_t number : {65004, -532}) {
            SCOPED_TRACE(std::string(c.name) + ", as number " + std::to_string(number));
            log.clear();
            service.ClearScript();
            Queue(service, {c.reply});
            QvtProtocol::HistoryCount = 5;
            SData value(kUntouched);

            EXPECT_EQ(engine.ReadParameter(number, 0, &value), c.outcome);
            EXPECT_EQ(log, OperationLog({Reg(1)}));
            EXPECT_EQ(QvtProtocol::HistoryCount.load(), c.historyCount);
            double got = 0;
            value.GetData(got);
            EXPECT_EQ(value.GetType(), c.value < 0 ? TD_FLOAT : TD_BYTE);
            EXPECT_EQ(got, c.value < 0 ? kUntouched : c.value);

            // 65011 reports the count without an exchange.
            log.clear();
            SData count;
            EXPECT_EQ(engine.ReadParameter(65011, 0, &count), 0);
            EXPECT_EQ(log, OperationLog({}));
            count.GetData(got);
            EXPECT_EQ(count.GetType(), TD_WORD);
            EXPECT_EQ(got, c.historyCount);
        }
    }
}

TEST_F(ParameterRead, HistoryCountIsZeroUntilTheSizeIsRead) {
    SData count(kUntouched);
    EXPECT_EQ(engine.ReadParameter(-525, 0, &count), 0);
    double got = -1;
    count.GetData(got);
    EXPECT_EQ(count.GetType(), TD_WORD);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(log, OperationLog({}));
}

struct WideLocationCase {
    const char* name;
    std::int32_t number;
    std::uint8_t variantA;
    std::uint8_t variant9;
    Bytes request;
    double value;
};

TEST_F(ParameterRead, WideLocationsTakeTheirWidthFromTheVariant) {
    const WideLocationCase cases[] = {
        {"65535, variant 5: low byte only", 65535, 0, 0, {0x7F, 0xFF, 0xFF, 0x7F}, 0x00CD},
        {"65535, variant a", 65535, 1, 0, {0x7F, 0xFF, 0xFF, 0x7F}, 0xABCD},
        {"65535, variant 9", 65535, 0, 1, {0x7F, 0xFF, 0xFF, 0x7F}, 0xABCD},
        {"-1 is 65535", -1, 1, 1, {0x7F, 0xFF, 0xFF, 0x7F}, 0xABCD},
        {"65280: location 0xFF00", 65280, 0, 1, {0x7F, 0x00, 0xFF, 0x80}, 0xABCD},
        {"-200: location 0xFF38", -200, 0, 0, {0x7F, 0x38, 0xFF, 0xB8}, 0x00CD},
    };
    for (const WideLocationCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.QueueReply(Word(0xCD, 0xAB));
        QvtProtocol::VariantA = c.variantA;
        QvtProtocol::Variant9 = c.variant9;
        SData value(kUntouched);

        EXPECT_EQ(engine.ReadParameter(c.number, 0, &value), 0);
        EXPECT_EQ(log, OperationLog({c.request}));
        double got = 0;
        value.GetData(got);
        EXPECT_EQ(value.GetType(), TD_WORD);
        EXPECT_EQ(got, c.value);
    }
}

TEST_F(ParameterRead, VariantFoundThroughOneEngineHoldsForEveryEngine) {
    // A second link object of the process, on its own line.
    CallLog otherLog;
    testsupport::ScriptedPortService otherService{"other", &otherLog};
    factory.Offer(otherService);
    CComPort otherPort;
    ASSERT_EQ(otherPort.open("COM:2,9600,E,8,1"), 1);
    QvtProtocol other;
    other.ComPort = &otherPort;
    other.SetTimeout(kTestTimeout);

    service.QueueReply(Word(0x01, 0));
    SData tag;
    ASSERT_EQ(engine.ReadParameter(65000, 0, &tag), 0);
    otherService.QueueReply(Word(0xCD, 0xAB));
    SData wide;
    ASSERT_EQ(other.ReadParameter(65535, 0, &wide), 0);
    double got = 0;
    wide.GetData(got);
    EXPECT_EQ(got, 0xABCD);

    service.QueueReply(Word(31, 100));
    SData size;
    ASSERT_EQ(engine.ReadParameter(65004, 0, &size), 0);
    SData count;
    ASSERT_EQ(other.ReadParameter(65011, 0, &count), 0);
    count.GetData(got);
    EXPECT_EQ(got, 64);
}

} // namespace
} // namespace protocoltest
