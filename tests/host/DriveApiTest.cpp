// The C++ API for hosts as a program uses it: the object and the port service registered in a registry
// file of the test's own, the virtual drive started by the API for the port "sim" or by the test on a
// pseudo-terminal of its own, every exchange through the object.
#include "qvtdevice/Drive.h"

#include "DriveApiFixture.h"
#include "support/TestSupport.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using qvtdevice::Drive;
using qvtdevice::OpenOptions;
using qvtdevice::Outcome;
using qvtdevice::ValueKind;

using hosttest::DriveApi;

TEST_F(DriveApi, IdentifiesReadsAndWritesTheVirtualDrive) {
    auto drive = OpenSim("--variant 9 --condition E3");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Label().rfind("COM", 0), 0u) << drive->Label();

    const auto ident = drive->Ident();
    ASSERT_TRUE(ident.ok()) << ident.status.text;
    EXPECT_EQ(ident.value.variant, "QVT9");
    EXPECT_EQ(ident.value.historySize, 168u);

    const auto status = drive->ReadStatus();
    ASSERT_TRUE(status.ok()) << status.status.text;
    EXPECT_NE(status.value.bits & 0x4u, 0u);
    ASSERT_FALSE(status.value.conditions.empty());
    EXPECT_EQ(status.value.conditions.front(), "condition E3");

    // Each member keeps its own width and sign on the way back.
    ASSERT_TRUE(drive->Write(1020, 0x1234, ValueKind::Word, true).ok());
    const auto word = drive->Read(1020, ValueKind::Word);
    ASSERT_TRUE(word.ok());
    EXPECT_EQ(word.value.kind, ValueKind::Word);
    EXPECT_EQ(word.value.Integer(), 0x1234);

    ASSERT_TRUE(drive->Write(1020, -2, ValueKind::Auto, true).ok()); // auto: a negative value is an int
    const auto integer = drive->Read(1020, ValueKind::Int);
    ASSERT_TRUE(integer.ok());
    EXPECT_EQ(integer.value.Integer(), -2);
    const auto asWord = drive->Read(1020, ValueKind::Word);
    EXPECT_EQ(asWord.value.Integer(), 0xFFFE);
}

TEST_F(DriveApi, AValueThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
    testsupport::SimProcess sim;
    std::string line, error;
    ASSERT_TRUE(sim.Start(QVT_SIM_PROGRAM, {}, line, error)) << error;
    const std::string trace = (scratch_->Path() / "unsent.trace").string();
    OpenOptions options;
    options.traceFile = trace;
    auto opened = Drive::Open(line, options);
    ASSERT_TRUE(opened.ok()) << opened.status.text;
    const std::size_t before = testsupport::ReadFileBytes(trace).size();

    struct Case {
        std::int64_t value;
        ValueKind kind;
    };
    for (const Case& tooBig :
         {Case{70000, ValueKind::Word}, Case{-40000, ValueKind::Int}, Case{-1, ValueKind::Word},
          Case{1LL << 32, ValueKind::DWord}, Case{256, ValueKind::Byte}, Case{70000, ValueKind::Auto}}) {
        const auto refused = opened.value->Write(1020, tooBig.value, tooBig.kind);
        EXPECT_EQ(refused.outcome, Outcome::Invalid) << tooBig.value;
        EXPECT_NE(refused.text.find("does not fit"), std::string::npos) << refused.text;
        EXPECT_EQ(qvtdevice::CheckWrite(1020, tooBig.value, tooBig.kind).outcome, Outcome::Invalid);
    }
    EXPECT_EQ(opened.value->Read(70000).status.outcome, Outcome::Invalid);
    EXPECT_EQ(testsupport::ReadFileBytes(trace).size(), before) << "a frame went out";
    // The 32-bit fields take a double word in auto.
    EXPECT_EQ(qvtdevice::WriteKindFor(2000, 70000), ValueKind::DWord);
    EXPECT_TRUE(qvtdevice::CheckWrite(2000, 70000).ok());
}

TEST_F(DriveApi, EachFailureHasItsOutcomeAndText) {
    struct Case {
        const char* name;
        const char* drive;
        Outcome outcome;
    };
    const Case cases[] = {
        {"refused", "--fault 1:refuse", Outcome::Refused},
        {"check byte", "--fault 1:bad-check", Outcome::CheckError},
        {"no reply", "--fault 1:no-reply", Outcome::NoReply},
    };
    for (const Case& failure : cases) {
        auto drive = OpenSim(failure.drive, 200);
        ASSERT_TRUE(drive) << failure.name;
        const auto read = drive->Read(1005);
        EXPECT_EQ(read.status.outcome, failure.outcome) << failure.name << ": " << read.status.text;
        EXPECT_FALSE(read.status.text.empty()) << failure.name;
        EXPECT_NE(read.status.result, 0) << failure.name;
        // The drive answers again afterwards.
        EXPECT_TRUE(drive->Read(1005).ok()) << failure.name;
    }
}

TEST_F(DriveApi, ALineThatDoesNotOpenSaysWhy) {
    const auto missing = Drive::Open("/dev/qvt-no-such-line");
    EXPECT_EQ(missing.status.outcome, Outcome::NotOpened);
    EXPECT_NE(missing.status.text.find("/dev/qvt-no-such-line: no such device"), std::string::npos)
        << missing.status.text;
    EXPECT_FALSE(missing.value);

    const auto notAPort = Drive::Open("LPT1");
    EXPECT_EQ(notAPort.status.outcome, Outcome::Invalid);
    EXPECT_NE(notAPort.status.text.find("'LPT1' is not a port"), std::string::npos);

    OpenOptions noTime;
    noTime.timeoutMs = 0;
    EXPECT_EQ(Drive::Open("sim", noTime).status.outcome, Outcome::Invalid);
}

TEST_F(DriveApi, HistoryWithProgressAndInterruption) {
    auto drive = OpenSim("--history-events E3:2C,01,C4:05");
    ASSERT_TRUE(drive);
    std::atomic<int> calls{0}, lastDone{-1}, lastTotal{-1};
    const auto history = drive->History([&](int done, int total) {
        ++calls;
        lastDone = done;
        lastTotal = total;
        return true;
    });
    ASSERT_TRUE(history.ok()) << history.status.text;
    EXPECT_EQ(history.value.records, 168u);
    ASSERT_EQ(history.value.events.size(), 3u);
    EXPECT_EQ(history.value.events[0].meaning, "condition E3");
    EXPECT_EQ(history.value.events[0].data, 0x2Cu);
    EXPECT_EQ(history.value.events[2].meaning, "code C4");
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(lastDone.load(), 168); // the last call says it is all there
    EXPECT_EQ(lastTotal.load(), 168);

    const auto stopped = drive->History([](int, int) { return false; });
    EXPECT_EQ(stopped.status.outcome, Outcome::Interrupted);
    // The drive is in step afterwards.
    EXPECT_TRUE(drive->Read(1005).ok());
}

TEST_F(DriveApi, DrivesInThreadsEachKeepTheirOwnLineAndGiveItBack) {
    // More drives at once than the object has COM numbers (COM1 to COM8), each on its own line: a number
    // is only borrowed while a line opens.
    std::vector<std::unique_ptr<Drive>> drives;
    for (int i = 0; i < 10; ++i) {
        drives.push_back(OpenSim());
        ASSERT_TRUE(drives.back()) << "drive " << i;
        ASSERT_TRUE(drives.back()->Write(1020, 100 + i, ValueKind::Word).ok());
    }
    for (int i = 0; i < 10; ++i) {
        const auto read = drives[i]->Read(1020, ValueKind::Word);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value.Integer(), 100 + i) << "drive " << i << " reached another drive's line";
    }
    drives.clear();
    // Four at once, each in its own thread, each writing and reading its own value.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            OpenOptions options;
            auto opened = Drive::Open("sim", options);
            if (!opened.ok()) {
                ++failures;
                return;
            }
            for (int i = 0; i < 20; ++i) {
                const int value = t * 1000 + i;
                if (!opened.value->Write(1020, value, ValueKind::Word, true).ok()) ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(DriveApi, TimeoutAndAddressGoThroughTheObject) {
    auto drive = OpenSim();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Timeout(), 1000);
    EXPECT_TRUE(drive->SetTimeout(250).ok());
    EXPECT_EQ(drive->Timeout(), 250);
    EXPECT_EQ(drive->SetTimeout(0).outcome, Outcome::Invalid);
    EXPECT_EQ(drive->Timeout(), 250);
    EXPECT_TRUE(drive->SetAddress(3).ok());
    EXPECT_EQ(drive->Address(), 3);
    EXPECT_STRNE(qvtdevice::Version(), "");
}

} // namespace
