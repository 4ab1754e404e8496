// The command line of qvt-sim: every option landing in the settings, and the mistakes it refuses.
#include "sim/SimCommandLine.h"

#include <gtest/gtest.h>

namespace {

using qvtsim::FaultKind;
using qvtsim::SimCommandLine;
using qvtsim::SimSettings;

TEST(SimCommandLine, EveryOptionLandsInTheSettings) {
    SimSettings s;
    const std::string error = SimCommandLine::Parse({"--variant",
                                                     "5",
                                                     "--history",
                                                     "64",
                                                     "--history-events",
                                                     "E3:2C,01",
                                                     "--history-start",
                                                     "63",
                                                     "--history-headers",
                                                     "first-damaged",
                                                     "--firmware",
                                                     "100.33",
                                                     "--status",
                                                     "0x8001",
                                                     "--condition",
                                                     "ED",
                                                     "--seed",
                                                     "77",
                                                     "--turnaround",
                                                     "2",
                                                     "--think",
                                                     "20",
                                                     "--busy-ignore",
                                                     "--delivery",
                                                     "usb:1",
                                                     "--byte-log",
                                                     "/tmp/bytes.log",
                                                     "--fault",
                                                     "3:busy:2",
                                                     "--fault-rate",
                                                     "0.1:late:250",
                                                     "--tcp",
                                                     "0",
                                                     "--bind",
                                                     "0.0.0.0",
                                                     "--pace",
                                                     "--frame-gap",
                                                     "0",
                                                     "--trace",
                                                     "--exit-on-stdin-eof"},
                                                    s);
    ASSERT_EQ(error, "");
    EXPECT_EQ(s.drive.variant, qvtsim::DriveVariant::Qvt5);
    EXPECT_EQ(s.drive.historyLength, 64);
    ASSERT_EQ(s.drive.historyEvents.size(), 2u);
    EXPECT_EQ(s.drive.historyEvents[0].code, 0xE3);
    EXPECT_EQ(s.drive.historyEvents[0].data, 0x2C);
    EXPECT_EQ(s.drive.historyEvents[1].code, 0x01);
    EXPECT_EQ(s.drive.historyStart, 63);
    EXPECT_EQ(s.drive.historyHeaders, qvtsim::HistoryHeaders::FirstDamaged);
    EXPECT_EQ(s.drive.FirmwareWord(), 0x6421);
    EXPECT_EQ(s.drive.status, 0x8001);
    EXPECT_EQ(s.drive.condition, 0xED);
    EXPECT_EQ(s.drive.seed, 77u);
    EXPECT_EQ(s.drive.turnaround.count(), 2);
    EXPECT_EQ(s.drive.think.count(), 20);
    EXPECT_TRUE(s.drive.ignoresWhileBusy);
    EXPECT_EQ(s.delivery.kind, qvtsim::DeliveryModel::Kind::Usb);
    EXPECT_EQ(s.delivery.latency.count(), 1);
    EXPECT_EQ(s.byteLogPath, "/tmp/bytes.log");
    ASSERT_EQ(s.faults.size(), 2u);
    EXPECT_EQ(s.faults[0].frame, 3u);
    EXPECT_EQ(s.faults[0].fault.kind, FaultKind::Busy);
    EXPECT_EQ(s.faults[0].fault.argument, 2u);
    EXPECT_EQ(s.faults[1].frame, 0u);
    EXPECT_DOUBLE_EQ(s.faults[1].rate, 0.1);
    EXPECT_EQ(s.faults[1].fault.kind, FaultKind::Late);
    EXPECT_EQ(s.faults[1].fault.argument, 250u);
    EXPECT_EQ(s.endpoint, SimSettings::Endpoint::Tcp);
    EXPECT_EQ(s.tcpPort, 0);
    EXPECT_EQ(s.bindAddress, "0.0.0.0");
    EXPECT_TRUE(s.pace);
    EXPECT_EQ(s.frameGap.count(), 0);
    EXPECT_TRUE(s.trace);
    EXPECT_TRUE(s.exitOnStdinEof);
}

TEST(SimCommandLine, DefaultsServeAQvt9OnAPseudoTerminal) {
    SimSettings s;
    ASSERT_EQ(SimCommandLine::Parse({"--link", "/tmp/drive"}, s), "");
    EXPECT_EQ(s.endpoint, SimSettings::Endpoint::PseudoTerminal);
    EXPECT_EQ(s.linkPath, "/tmp/drive");
    EXPECT_EQ(s.drive.variant, qvtsim::DriveVariant::Qvt9);
    EXPECT_EQ(s.drive.historyLength, 168);
    EXPECT_EQ(s.frameGap.count(), 20);
    EXPECT_FALSE(s.pace);
    EXPECT_TRUE(s.faults.empty());
    // The drive of old: answers in turn without a pause of its own, each character on as it crosses.
    EXPECT_EQ(s.drive.think.count(), 0);
    EXPECT_FALSE(s.drive.ignoresWhileBusy);
    EXPECT_EQ(s.delivery.kind, qvtsim::DeliveryModel::Kind::Byte);
    EXPECT_TRUE(s.byteLogPath.empty());
}

TEST(SimCommandLine, TheSeedFillsTheHistoryWhereverItIsGiven) {
    SimSettings before, after;
    ASSERT_EQ(SimCommandLine::Parse({"--seed", "5", "--history-fill", "30"}, before), "");
    ASSERT_EQ(SimCommandLine::Parse({"--history-fill", "30", "--seed", "5"}, after), "");
    const auto expected = qvtsim::SeededHistory(5, 30);
    ASSERT_EQ(before.drive.historyEvents.size(), 30u);
    ASSERT_EQ(after.drive.historyEvents.size(), 30u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(before.drive.historyEvents[i].code, expected[i].code);
        EXPECT_EQ(after.drive.historyEvents[i].data, expected[i].data);
    }
}

TEST(SimCommandLine, RefusesMistakes) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"unknown option", {"--baud", "9600"}},
        {"missing value", {"--variant"}},
        {"unknown variant", {"--variant", "7"}},
        {"QVT9 with 64 records", {"--history", "64"}},
        {"history start beyond the ring", {"--history-start", "168"}},
        {"firmware of another variant", {"--firmware", "100.20"}},
        {"firmware text", {"--firmware", "100.x"}},
        {"bad headers", {"--history-headers", "half"}},
        {"condition that is none", {"--condition", "05"}},
        {"fault at frame 0", {"--fault", "0:no-reply"}},
        {"fault without a frame", {"--fault", "no-reply"}},
        {"rate above 1", {"--fault-rate", "1.5:no-reply"}},
        {"unknown fault", {"--fault", "2:hiccup"}},
        {"port out of range", {"--tcp", "65536"}},
        {"link with TCP", {"--tcp", "0", "--link", "/tmp/drive"}},
        {"think time beyond a minute", {"--think", "60001"}},
        {"negative think time", {"--think", "-1"}},
        {"unknown delivery", {"--delivery", "serial"}},
        {"latency timer of 0", {"--delivery", "usb:0"}},
        {"byte log without a path", {"--byte-log", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimSettings s;
        EXPECT_NE(SimCommandLine::Parse(c.arguments, s), "");
    }
}

} // namespace
