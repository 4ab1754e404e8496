// What the options make of a drive: how each variant identifies itself (register 1, register 10 and the
// history length its firmware promises), which combinations are refused, and the option texts.
#include "SimTestFrames.h"

#include "sim/DriveModel.h"
#include "sim/DriveOptions.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using qvtsim::DriveModel;
using qvtsim::DriveOptions;
using qvtsim::DriveVariant;

constexpr qvtsim::Frame kReadFirmware{0x01, 0x00, 0x00, 0x01};
constexpr qvtsim::Frame kReadGeneration{0x0A, 0x00, 0x00, 0x0A};
constexpr qvtsim::Frame kRestoreGeneration{0x7E, 0x8A, 0x00, 0xF4};
constexpr qvtsim::Frame kReadFirstHeader{0x7E, 0x7F, 0x00, 0x01};

struct IdentityCase {
    const char* name;
    DriveVariant variant;
    int historyLength;
    std::optional<std::uint16_t> firmware;
    qvtsim::Frame firmwareReply;
    qvtsim::Frame generationReply;
    qvtsim::Frame firstHeaderReply; // its low byte is the lowest ring location: 256 - history length
};

const qvtsim::Frame kNoGeneration{0x46, 0x00, 0x00, 0x46};

const IdentityCase kIdentities[] = {
    {"QVT5, 168 records",
     DriveVariant::Qvt5,
     168,
     std::nullopt,
     {0x00, 0x14, 0x64, 0x70},
     kNoGeneration,
     {0x00, 0x58, 0x55, 0x0D}},
    {"QVT5, 64 records",
     DriveVariant::Qvt5,
     64,
     std::nullopt,
     {0x00, 0x28, 0x64, 0x4C},
     kNoGeneration,
     {0x00, 0xC0, 0x55, 0x95}},
    {"QVT9",
     DriveVariant::Qvt9,
     168,
     std::nullopt,
     {0x00, 0x0C, 0x09, 0x05},
     {0x00, 0x00, 0x00, 0x00},
     {0x00, 0x58, 0x55, 0x0D}},
    {"QVTa, 168 records",
     DriveVariant::QvtA,
     168,
     std::nullopt,
     {0x00, 0x14, 0x64, 0x70},
     {0x00, 0x01, 0x00, 0x01},
     {0x00, 0x58, 0x55, 0x0D}},
    {"QVTa, 64 records",
     DriveVariant::QvtA,
     64,
     std::nullopt,
     {0x00, 0x28, 0x64, 0x4C},
     {0x00, 0x01, 0x00, 0x01},
     {0x00, 0xC0, 0x55, 0x95}},
    {"QVT9 at the top of its series",
     DriveVariant::Qvt9,
     168,
     0x2700,
     {0x00, 0x00, 0x27, 0x27},
     {0x00, 0x00, 0x00, 0x00},
     {0x00, 0x58, 0x55, 0x0D}},
    {"QVT5 of series 2",
     DriveVariant::Qvt5,
     168,
     0x02FF,
     {0x00, 0xFF, 0x02, 0xFD},
     kNoGeneration,
     {0x00, 0x58, 0x55, 0x0D}},
    {"QVT5 at the first revision with 64 records",
     DriveVariant::Qvt5,
     64,
     0x641F,
     {0x00, 0x1F, 0x64, 0x7B},
     kNoGeneration,
     {0x00, 0xC0, 0x55, 0x95}},
};

TEST(DriveIdentity, EachVariantShowsItselfInRegistersOneAndTen) {
    for (const IdentityCase& c : kIdentities) {
        SCOPED_TRACE(c.name);
        DriveOptions options;
        options.variant = c.variant;
        options.historyLength = c.historyLength;
        options.firmware = c.firmware;
        ASSERT_EQ(options.Validate(), "");
        DriveModel drive(options);
        simtest::ExpectExchanges(drive, {{kReadFirmware, c.firmwareReply},
                                         {kReadGeneration, c.generationReply},
                                         {kRestoreGeneration, c.generationReply},
                                         {kReadFirstHeader, c.firstHeaderReply}});
    }
}

struct ValidityCase {
    const char* name;
    void (*configure)(DriveOptions&);
    bool valid;
};

const ValidityCase kValidities[] = {
    {"the defaults", [](DriveOptions&) {}, true},
    {"a history of 100 records", [](DriveOptions& o) { o.historyLength = 100; }, false},
    {"QVT9 with 64 records", [](DriveOptions& o) { o.historyLength = 64; }, false},
    {"QVT5 with 64 records",
     [](DriveOptions& o) {
         o.variant = DriveVariant::Qvt5;
         o.historyLength = 64;
     },
     true},
    {"start at the last slot of 168", [](DriveOptions& o) { o.historyStart = 167; }, true},
    {"start beyond 168 slots", [](DriveOptions& o) { o.historyStart = 168; }, false},
    {"start beyond 64 slots",
     [](DriveOptions& o) {
         o.variant = DriveVariant::Qvt5;
         o.historyLength = 64;
         o.historyStart = 64;
     },
     false},
    {"negative start", [](DriveOptions& o) { o.historyStart = -1; }, false},
    {"condition EE", [](DriveOptions& o) { o.condition = 0xEE; }, true},
    {"condition E7 is no condition", [](DriveOptions& o) { o.condition = 0xE7; }, false},
    {"condition 05 is no condition", [](DriveOptions& o) { o.condition = 0x05; }, false},
    {"QVT9 of series 3", [](DriveOptions& o) { o.firmware = 0x0300; }, true},
    {"QVT9 of series 40", [](DriveOptions& o) { o.firmware = 0x2800; }, false},
    {"QVT9 of series 2", [](DriveOptions& o) { o.firmware = 0x0200; }, false},
    {"QVT5 of series 39",
     [](DriveOptions& o) {
         o.variant = DriveVariant::Qvt5;
         o.firmware = 0x2700;
     },
     false},
    {"QVTa of series 9",
     [](DriveOptions& o) {
         o.variant = DriveVariant::QvtA;
         o.firmware = 0x0901;
     },
     true},
    {"firmware 100.31 with 168 records",
     [](DriveOptions& o) {
         o.variant = DriveVariant::Qvt5;
         o.firmware = 0x641F;
     },
     false},
    {"firmware 100.30 with 64 records",
     [](DriveOptions& o) {
         o.variant = DriveVariant::Qvt5;
         o.firmware = 0x641E;
         o.historyLength = 64;
     },
     false},
    {"firmware 101.40 with 64 records",
     [](DriveOptions& o) {
         o.variant = DriveVariant::Qvt5;
         o.firmware = 0x6528;
         o.historyLength = 64;
     },
     false},
    {"negative turnaround", [](DriveOptions& o) { o.turnaround = std::chrono::milliseconds(-1); }, false},
    {"negative think time", [](DriveOptions& o) { o.think = std::chrono::milliseconds(-1); }, false},
};

TEST(DriveOptionsValidate, RefusesDrivesThatCannotExist) {
    for (const ValidityCase& c : kValidities) {
        SCOPED_TRACE(c.name);
        DriveOptions options;
        c.configure(options);
        const std::string problem = options.Validate();
        EXPECT_EQ(problem.empty(), c.valid) << problem;
    }
}

TEST(DriveOptionsText, ParsesVariantsAndHistoryEvents) {
    const struct {
        const char* text;
        std::optional<DriveVariant> variant;
    } variants[] = {
        {"5", DriveVariant::Qvt5}, {"QVT9", DriveVariant::Qvt9}, {"qvta", DriveVariant::QvtA},
        {"A", DriveVariant::QvtA}, {"QVT7", std::nullopt},       {"QVT", std::nullopt},
        {"", std::nullopt},        {"9x", std::nullopt},         {"QVT5 ", std::nullopt},
    };
    for (const auto& c : variants) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qvtsim::ParseVariant(c.text), c.variant);
    }

    const auto events = qvtsim::ParseHistoryEvents("E3:2C,01,0xC4:05");
    ASSERT_TRUE(events.has_value());
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0].code, 0xE3);
    EXPECT_EQ((*events)[0].data, 0x2C);
    EXPECT_EQ((*events)[1].code, 0x01);
    EXPECT_EQ((*events)[1].data, 0x00);
    EXPECT_EQ((*events)[2].code, 0xC4);
    EXPECT_EQ((*events)[2].data, 0x05);
    EXPECT_TRUE(qvtsim::ParseHistoryEvents("")->empty());
    for (const char* bad : {"E3,", ",E3", "E3:", "E3:2C:01", "100", "ZZ", "E3;01"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(qvtsim::ParseHistoryEvents(bad).has_value());
    }
}

} // namespace
