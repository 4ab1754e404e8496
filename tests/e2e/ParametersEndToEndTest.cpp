// Every group of the parameter number space read and written on the virtual drive, through the real port
// service on a pseudo-terminal. The drive's factory defaults: register r holds r * 0x0101 (18: 0x55,
// 25: 0xA3), entry e's field 0 is 0x00010600 + 0x00010000 * e + e and its register 8 is 0x0800 | (0xE4 + e),
// indexed value i is 0x0B00 + i, the operating counter 0x0002A3F1.
#include "DriveFixture.h"

namespace {

using e2e::DriveOnLine;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;
constexpr int kRefused = QvtProtocol::kOutcomeRefused;

struct Expected {
    int number;
    int outcome;
    double value;
};

class Parameters : public DriveOnLine {
protected:
    void ExpectReads(std::initializer_list<Expected> reads) {
        for (const Expected& e : reads) {
            SCOPED_TRACE("parameter " + std::to_string(e.number));
            const auto result = Read(e.number);
            EXPECT_EQ(result.outcome, e.outcome);
            if (e.outcome == kSuccess) {
                EXPECT_EQ(result.value, e.value);
            }
        }
    }
};

TEST_F(Parameters, EveryReadableGroupReadsTheDrivesFactoryDefaults) {
    StartDrive({"--variant", "9", "--firmware", "9.12"});
    ExpectReads({
        {65000, kSuccess, 0x39545651}, // identification "QVT9", lowest byte the first letter
        {1000, kSuccess, 0x0000},      // registers
        {1005, kSuccess, 0x0505},
        {1125, kSuccess, 0x7D7D},
        {1001, kSuccess, 0x090C},
        {1126, kRefused, 0},      // 0x7E is the extended command: register 126 cannot be read
        {1128, kRefused, 0},      // no such number
        {1130, kSuccess, 0x0B00}, // indexed values
        {1159, kSuccess, 0x0B1D},
        {2000, kSuccess, 0x00010600}, // entry fields: field 0 is 32 bits, fields 1 to 6 bits of register 8
        {2001, kSuccess, 0},
        {2002, kSuccess, 1},
        {2004, kSuccess, 2},
        {2005, kSuccess, 3},
        {2006, kSuccess, 0},
        {2007, kRefused, 0},
        {2200, kSuccess, 0x00030602},
        {3000, kSuccess, 0x000B060A},
        {4100, kSuccess, 0x000C060B}, // entries 11 to 18
        {4801, kSuccess, 2},
        {4805, kSuccess, 3},
        {3100, kSuccess, 0x6C}, // bit fields of single registers
        {3101, kSuccess, 0x6C},
        {3113, kSuccess, 1},
        {3115, kSuccess, 2},
        {3116, kSuccess, 3},
        {3120, kSuccess, 3},
        {3121, kSuccess, 10},
        {3130, kSuccess, 1},
        {3131, kSuccess, 0},
        {3136, kSuccess, 1},
        {3140, kSuccess, 0x69},
        {3160, kSuccess, 1},
        {3167, kSuccess, 1},
        {3150, kSuccess, 0x0002A3F1}, // the counter from two registers
        {3151, kSuccess, 6},          // mode: bit 0 of register 53
        {65001, kSuccess, 0},         // status: no condition
        {65003, kSuccess, 9},         // firmware series
        {65004, kSuccess, 12},        // firmware revision, which sets the history length
        {65011, kSuccess, 168},
        {65010, kSuccess, 0},
        {65024, kSuccess, 0x5558}, // permanent location 0: the first history header, ring from 88
        {65025, kSuccess, 0xAA58},
        {65002, kRefused, 0}, // write only
        {65009, kRefused, 0},
    });
}

// Some drives do not answer register 10, where the identification looks first (frame 1 here): the version
// read after it then finds a request unanswered, so its one frame could be a late reply. The read is asked
// again (frames 2 and 3), the drive identifies, and the reads after it are its own.
TEST_F(Parameters, ADriveThatLeavesTheFirstIdentificationRequestUnansweredStillIdentifies) {
    StartDrive({"--variant", "9", "--fault", "1:no-reply"}, 200);
    ExpectReads({{65000, kSuccess, 0x39545651}, {1005, kSuccess, 0x0505}, {1021, kSuccess, 0x1515}});
}

TEST_F(Parameters, IndirectReadsFollowTheLocationPointer) {
    StartDrive({"--variant", "9", "--seed", "7"});
    ASSERT_EQ(Read(65000).outcome, kSuccess); // a QVT9 drive: wide locations are read as whole words
    ASSERT_EQ(Write(1072, 0xFF05), kSuccess);
    const auto wide = Read(65280 + 0x05);
    const auto extended = Read(65024 + 0x05);
    ASSERT_EQ(wide.outcome, kSuccess);
    ASSERT_EQ(extended.outcome, kSuccess);
    ExpectReads({{3300, kSuccess, wide.value}, {3301, kSuccess, extended.value}});
    ASSERT_EQ(Write(1072, 0x0001), kSuccess);
    ExpectReads({{3301, kSuccess, 0xAA58}}); // permanent location 1: the second history header
}

TEST_F(Parameters, EveryWritableGroupTakesAValueThatReadsBackAndLeavesItsNeighbours) {
    StartDrive({"--variant", "9"});
    struct Case {
        int number;
        std::uint32_t value;
        int outcome;
        std::vector<Expected> after;
    };
    const Case cases[] = {
        {1040, 0x1234, kSuccess, {{1040, kSuccess, 0x1234}, {1041, kSuccess, 0x2929}}},
        {1135, 0x0777, kSuccess, {{1135, kSuccess, 0x0777}, {1134, kSuccess, 0x0B04}}},
        {2300, 0x12345678, kSuccess, {{2300, kSuccess, 0x12345678}, {2200, kSuccess, 0x00030602}}},
        {2302, 0, kSuccess, {{2302, kSuccess, 0}, {2301, kSuccess, 3}, {2304, kSuccess, 2}}},
        {4800, 0x00ABCDEF, kSuccess, {{4800, kSuccess, 0x00ABCDEF}, {4700, kSuccess, 0x00120611}}},
        {3100, 0x12, kSuccess, {{3100, kSuccess, 0x12}, {3101, kSuccess, 0x6C}}},
        {3115, 7, kSuccess, {{3115, kSuccess, 7}, {3116, kSuccess, 3}, {3114, kSuccess, 0}}},
        {3121, 5, kSuccess, {{3121, kSuccess, 5}, {3120, kSuccess, 3}}},
        {3130, 0, kSuccess, {{3130, kSuccess, 0}, {3132, kSuccess, 1}}},
        {3161, 2, kSuccess, {{3161, kSuccess, 2}, {3160, kSuccess, 1}}},
        {1001, 0x1234, kRefused, {{1001, kSuccess, 0x090C}}}, // the drive refuses: read only
        {1125, 0x4000, kSuccess, {{1125, kSuccess, 0x4000}}},
        {3140, 1, kRefused, {{3140, kSuccess, 0x69}}}, // the engine refuses: no frame
        {3150, 1, kRefused, {{3150, kSuccess, 0x0002A3F1}}},
        {1129, 1, kRefused, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("write " + std::to_string(c.number));
        EXPECT_EQ(Write(c.number, c.value), c.outcome);
        for (const Expected& e : c.after) {
            SCOPED_TRACE("read back " + std::to_string(e.number));
            const auto result = Read(e.number);
            EXPECT_EQ(result.outcome, e.outcome);
            EXPECT_EQ(result.value, e.value);
        }
    }
}

TEST_F(Parameters, AnArmedExtendedWriteRestoresTheFactoryDefault) {
    StartDrive({"--variant", "9"});
    ASSERT_EQ(Write(1040, 0x1234), kSuccess);
    ASSERT_EQ(Write(65002, 1), kSuccess);
    ASSERT_EQ(Write(1040, 0x5555), kSuccess);
    ExpectReads({{1040, kSuccess, 0x2828}});
    ASSERT_EQ(Write(1040, 0x5555), kSuccess) << "the switch is one-shot";
    ExpectReads({{1040, kSuccess, 0x5555}});
}

TEST_F(Parameters, TheAcknowledgeCommandClearsTheDrivesCondition) {
    StartDrive({"--variant", "9", "--condition", "E3"});
    ExpectReads({{1005, kSuccess, 0x0505}});
    EXPECT_EQ(engine_.StatusWord, 0x00000004u);
    ExpectReads({{65001, kSuccess, 0x00000004}});
    ASSERT_EQ(Write(65009, 1), kSuccess);
    ExpectReads({{65001, kSuccess, 0}, {1005, kSuccess, 0x0505}});
    EXPECT_EQ(engine_.StatusWord, 0u);
}

} // namespace
