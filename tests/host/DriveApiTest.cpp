// The C++ API for hosts as a program uses it: the object and the port service registered in a registry
// file of the test's own, the virtual drive started by the API for the port "sim" or by the test on a
// pseudo-terminal of its own, every exchange through the object.
#include "qvtdevice/Drive.h"

#include "DriveApiFixture.h"
#include "platform/Registry.h"
#include "protocol/ParameterTables.h"
#include "support/TestSupport.h"
#include "support/posix/AdapterTree.h"
#include "support/posix/ScriptedTcpDrive.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using qvtdevice::Drive;
using qvtdevice::OpenOptions;
using qvtdevice::Outcome;
using qvtdevice::ValueKind;
using qvtdevice::Verify;

using hosttest::DriveApi;

// Every outcome has a phrase of its own, and only the drive's answers count as the drive's.
TEST(OutcomeText, NamesEachOutcomeAndItsSide) {
    const struct {
        Outcome outcome;
        bool drives;
    } outcomes[] = {{Outcome::Success, true},   {Outcome::Refused, true},      {Outcome::CheckError, true},
                    {Outcome::NoReply, true},   {Outcome::NotOpened, false},   {Outcome::Invalid, false},
                    {Outcome::Mismatch, false}, {Outcome::Interrupted, false}, {Outcome::Cancelled, false}};
    std::set<std::string> phrases;
    for (const auto& c : outcomes) {
        const std::string phrase = qvtdevice::OutcomeText(c.outcome);
        EXPECT_NE(phrase, "unknown outcome") << static_cast<int>(c.outcome);
        EXPECT_TRUE(phrases.insert(phrase).second) << phrase << " names two outcomes";
        EXPECT_EQ(qvtdevice::IsDriveOutcome(c.outcome), c.drives) << phrase;
    }
    EXPECT_STREQ(qvtdevice::OutcomeText(static_cast<Outcome>(2)), "unknown outcome");
    EXPECT_FALSE(qvtdevice::IsDriveOutcome(static_cast<Outcome>(2)));
}

TEST_F(DriveApi, IdentifiesReadsAndWritesTheVirtualDrive) {
    auto drive = OpenSim("--variant 9 --condition E3");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Label().rfind("sim -> /dev/pts/", 0), 0u) << drive->Label();

    const auto ident = drive->Identify();
    ASSERT_TRUE(ident.ok()) << ident.text;
    EXPECT_EQ(ident.value.variant, "QVT9");
    EXPECT_EQ(ident.value.historySize, 168u);

    const auto status = drive->ReadStatusWord();
    ASSERT_TRUE(status.ok()) << status.text;
    EXPECT_NE(status.value.bits & 0x4u, 0u);
    ASSERT_FALSE(status.value.conditions.empty());
    EXPECT_EQ(status.value.conditions.front(), "condition E3");

    // Each member keeps its own width and sign on the way back.
    ASSERT_TRUE(drive->Write(1020, 0x1234, ValueKind::Word, Verify::ReadBack).ok());
    const auto word = drive->Read(1020, ValueKind::Word);
    ASSERT_TRUE(word.ok());
    EXPECT_EQ(word.value.kind, ValueKind::Word);
    EXPECT_EQ(word.value.Integer(), 0x1234);

    ASSERT_TRUE(
        drive->Write(1020, -2, ValueKind::Auto, Verify::ReadBack).ok()); // auto: a negative value is an int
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
    ASSERT_TRUE(opened.ok()) << opened.text;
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
    EXPECT_EQ(opened.value->Read(70000).outcome, Outcome::Invalid);
    EXPECT_EQ(testsupport::ReadFileBytes(trace).size(), before) << "a frame went out";
    // The 32-bit fields take a double word in auto.
    EXPECT_EQ(qvtdevice::WriteKindFor(2000, 70000), ValueKind::DWord);
    EXPECT_TRUE(qvtdevice::CheckWrite(2000, 70000).ok());
}

TEST(DriveWrites, EachMemberTakesItsWholeRangeAndNoMore) {
    struct Case {
        int number;
        std::int64_t value;
        ValueKind kind;
        bool fits;
    };
    const Case cases[] = {
        {2000, 0xFFFFFFFFLL, ValueKind::DWord, true},
        {2000, 0x100000000LL, ValueKind::DWord, false},
        {2000, -2147483648LL, ValueKind::DWord, true},
        {2000, -2147483649LL, ValueKind::DWord, false},
        {4800, 0xFFFFFFFFLL, ValueKind::Auto, true},
        {1020, 65535, ValueKind::Word, true},
        {1020, 65536, ValueKind::Word, false},
        {1020, 0, ValueKind::Word, true},
        {1020, -1, ValueKind::Word, false},
        {1020, -32768, ValueKind::Int, true},
        {1020, -32769, ValueKind::Int, false},
        {1020, 32767, ValueKind::Int, true},
        {1020, 32768, ValueKind::Int, false},
        {1020, 255, ValueKind::Byte, true},
        {1020, 256, ValueKind::Byte, false},
        {1020, 65535, ValueKind::Auto, true},
        {1020, 65536, ValueKind::DWord, false},
        {1159, -32768, ValueKind::Auto, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvtdevice::CheckWrite(c.number, c.value, c.kind).ok(), c.fits)
            << c.number << "=" << c.value << " as " << qvtdevice::KindName(c.kind);
}

// The bits each number's write sets, as the engine's tables say: 0 for a number it refuses to write.
int EngineWriteBits(int number) {
    using qvt::ParameterKind;
    for (const qvt::NumberRange& range : qvt::kNumberSpace) {
        if (number < range.first || number > range.last) continue;
        switch (range.kind) {
        case ParameterKind::Register:
        case ParameterKind::IndexedValue:
        case ParameterKind::ExtendedWriteSwitch:
        case ParameterKind::Command:
            return 16;
        case ParameterKind::EntryField: {
            const int field = number % 100;
            if (field == qvt::kEntryWideField) return 32;
            return field <= qvt::kEntryLastField ? qvt::kEntryBitFields[field - 1].width : 0;
        }
        case ParameterKind::RegisterField:
            for (const qvt::RegisterField& field : qvt::kRegisterFields) {
                if (field.number != number) continue;
                for (const qvt::FieldRegister& target : qvt::kFieldRegisters)
                    if (target.reg == field.reg) return target.writable ? field.bits.width : 0;
            }
            return 0;
        default:
            return 0;
        }
    }
    return 0;
}

TEST(DriveWrites, AValueMustFitTheFieldItSetsOverTheWholeNumberSpace) {
    // Largest and one past it, through the widest member: the bits of every number as the engine's tables
    // give them, so that the host's checks cannot drift from what the engine writes.
    int writable = 0;
    for (int number = 0; number <= 0xFFFF; ++number) {
        const int bits = EngineWriteBits(number);
        if (bits == 0) {
            const auto refused = qvtdevice::CheckWrite(number, 0, ValueKind::DWord);
            ASSERT_EQ(refused.outcome, Outcome::Invalid) << number;
            ASSERT_EQ(refused.text, std::to_string(number) + " is not writable");
            continue;
        }
        ++writable;
        const std::int64_t largest = (std::int64_t{1} << bits) - 1;
        ASSERT_TRUE(qvtdevice::CheckWrite(number, largest, ValueKind::DWord).ok()) << number;
        ASSERT_EQ(qvtdevice::CheckWrite(number, largest + 1, ValueKind::DWord).outcome, Outcome::Invalid)
            << number;
        // A field narrower than a word takes no negative value; a word and wider take a signed one.
        ASSERT_EQ(qvtdevice::CheckWrite(number, -1, ValueKind::Int).ok(), bits >= 16) << number;
    }
    EXPECT_EQ(writable, 128 + 30 + 10 * 7 + 1 + 8 * 7 + 26 + 2);
    EXPECT_EQ(qvtdevice::CheckWrite(2002, 3, ValueKind::Word).text,
              "3 does not fit 2002, a 1-bit field (0 to 1)");
    EXPECT_EQ(qvtdevice::CheckWrite(2001, 200, ValueKind::Auto).text,
              "200 does not fit 2001, a 2-bit field (0 to 3)");
}

TEST_F(DriveApi, AValueThatDoesNotFitItsFieldSendsNothing) {
    testsupport::SimProcess sim;
    std::string line, error;
    ASSERT_TRUE(sim.Start(QVT_SIM_PROGRAM, {}, line, error)) << error;
    const std::string trace = (scratch_->Path() / "unfit.trace").string();
    OpenOptions options;
    options.traceFile = trace;
    auto opened = Drive::Open(line, options);
    ASSERT_TRUE(opened.ok()) << opened.text;
    Drive& drive = *opened.value;
    const std::size_t before = testsupport::ReadFileBytes(trace).size();
    EXPECT_EQ(drive.Write(2002, 3).outcome, Outcome::Invalid);
    EXPECT_EQ(drive.Write(2001, 200, ValueKind::Word, Verify::ReadBack).outcome, Outcome::Invalid);
    EXPECT_EQ(drive.Write(3150, 5).text, "3150 is not writable");
    EXPECT_EQ(drive.WriteFloat(3150, 5).text, "3150 is not writable");
    EXPECT_EQ(drive.WriteFloat(3121, 16.5f).outcome, Outcome::Invalid);
    EXPECT_EQ(drive.WriteFloat(1020, std::nanf("")).outcome, Outcome::Invalid);
    EXPECT_EQ(drive.WriteFloat(1020, 1e20f).outcome, Outcome::Invalid);
    EXPECT_EQ(testsupport::ReadFileBytes(trace).size(), before) << "a frame went out";
    // What fits goes out: the field's largest value, and a float that truncates into the field.
    EXPECT_TRUE(drive.Write(2002, 1, ValueKind::Auto, Verify::ReadBack).ok());
    EXPECT_TRUE(drive.WriteFloat(3121, 15.5f).ok());
    EXPECT_EQ(drive.Read(3121).value.Integer(), 15);
}

TEST_F(DriveApi, AVerifiedWriteOfANegativeIntComparesTheWholeWordItReadsBack) {
    // A drive that keeps only the low byte of register 22: -2 (0xFFFE) reads back as 0x00FE.
    std::uint16_t held = 0;
    testsupport::ScriptedTcpDrive scripted([&held](const testsupport::DriveFrame& request) {
        if (request[0] == 0x80 + 22) held = static_cast<std::uint16_t>(request[1] | request[2] << 8);
        return std::optional(testsupport::ReplyFrame(0x00, held & 0x00FF));
    });
    ASSERT_NE(scripted.Port(), 0);
    auto opened = Drive::Open(scripted.Endpoint());
    ASSERT_TRUE(opened.ok()) << opened.text;
    const auto written = opened.value->Write(1022, -2, ValueKind::Int, Verify::ReadBack);
    EXPECT_EQ(written.outcome, Outcome::Mismatch) << written.text;
    EXPECT_EQ(written.text, "wrote -2, read back 254");
    const std::vector<testsupport::DriveFrame> sent = {{0x96, 0xFE, 0xFF, 0x97}, {0x16, 0x00, 0x00, 0x16}};
    EXPECT_EQ(scripted.Requests(), sent);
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
        EXPECT_EQ(read.outcome, failure.outcome) << failure.name << ": " << read.text;
        EXPECT_FALSE(read.text.empty()) << failure.name;
        EXPECT_NE(read.hresult, 0) << failure.name;
        // The drive answers again afterwards.
        EXPECT_TRUE(drive->Read(1005).ok()) << failure.name;
    }
}

TEST_F(DriveApi, ABatchReadGivesEachValueOrItsOwnFailureInOrder) {
    // The second frame is refused; the numbers after it are read all the same.
    auto drive = OpenSim("--fault 2:refuse");
    ASSERT_TRUE(drive);
    const auto reads = drive->ReadMany({1005, 1006, 1005, 70000});
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].value.Integer(), 0x0505);
    EXPECT_EQ(reads[1].outcome, Outcome::Refused);
    EXPECT_EQ(reads[2].value.Integer(), 0x0505);
    EXPECT_EQ(reads[3].outcome, Outcome::Invalid) << "not a number of the drive";
    drive->Close();
    for (const auto& read : drive->ReadMany({1005, 1006}))
        EXPECT_EQ(read.outcome, Outcome::NotOpened);
}

TEST(DriveAdapterModes, EachModeByItsNameAndNothingElse) {
    struct Case {
        const char* setting;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"echo", "on", true},   {"echo", "yes", false},       {"rs485", "rts-after-send", true},
        {"rs485", "on", false}, {"low-latency", "off", true}, {"low_latency", "off", false},
    };
    for (const Case& c : cases) {
        OpenOptions options;
        std::string why;
        EXPECT_EQ(qvtdevice::SetAdapterMode(options, c.setting, c.value, why), c.taken)
            << c.setting << "=" << c.value;
        EXPECT_EQ(why.empty(), c.taken) << why;
        if (!c.taken) {
            EXPECT_FALSE(options.echo || options.rs485 || options.lowLatency) << "left as it was";
        }
    }
    OpenOptions options;
    std::string why;
    ASSERT_TRUE(qvtdevice::SetAdapterMode(options, "rs485", "rts-after-send", why));
    EXPECT_EQ(options.rs485, OpenOptions::Rs485::RtsAfterSend);
    EXPECT_FALSE(qvtdevice::SetAdapterMode(options, "rs485", "on", why));
    EXPECT_EQ(why, "rs485 is one of off, rts-on-send, rts-after-send, not 'on'");
    EXPECT_EQ(options.rs485, OpenOptions::Rs485::RtsAfterSend);
}

TEST_F(DriveApi, ALineThatDoesNotOpenSaysWhy) {
    const auto missing = Drive::Open("/dev/qvt-no-such-line");
    EXPECT_EQ(missing.outcome, Outcome::NotOpened);
    EXPECT_NE(missing.text.find("/dev/qvt-no-such-line: no such device"), std::string::npos) << missing.text;
    EXPECT_FALSE(missing.value);

    const auto notAPort = Drive::Open("LPT1");
    EXPECT_EQ(notAPort.outcome, Outcome::Invalid);
    EXPECT_NE(notAPort.text.find("'LPT1' is not a port"), std::string::npos);

    OpenOptions noTime;
    noTime.timeoutMs = 0;
    EXPECT_EQ(Drive::Open("sim", noTime).outcome, Outcome::Invalid);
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
    ASSERT_TRUE(history.ok()) << history.text;
    EXPECT_EQ(history.value.records, 168u);
    ASSERT_EQ(history.value.events.size(), 3u);
    EXPECT_EQ(history.value.events[0].meaning, "condition E3");
    EXPECT_EQ(history.value.events[0].data, 0x2Cu);
    EXPECT_EQ(history.value.events[2].meaning, "code C4");
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(lastDone.load(), 168); // the last call says it is all there
    EXPECT_EQ(lastTotal.load(), 168);

    const auto stopped = drive->History([](int, int) { return false; });
    EXPECT_EQ(stopped.outcome, Outcome::Interrupted);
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
                if (!opened.value->Write(1020, value, ValueKind::Word, Verify::ReadBack).ok()) ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(DriveApi, EachDriveIsNamedByItsOwnLineInItsLabelItsTraceAndWhyItDidNotOpen) {
    testsupport::SimProcess sim;
    std::string line, error;
    ASSERT_TRUE(sim.Start(QVT_SIM_PROGRAM, {}, line, error)) << error;
    const std::string traces[] = {(scratch_->Path() / "by-path.trace").string(),
                                  (scratch_->Path() / "sim.trace").string()};
    OpenOptions options;
    options.traceFile = traces[0];
    auto byPath = Drive::Open(line, options);
    options.traceFile = traces[1];
    auto virtualDrive = Drive::Open("sim", options);
    ASSERT_TRUE(byPath.ok() && virtualDrive.ok()) << byPath.text << virtualDrive.text;
    EXPECT_EQ(byPath.value->Label(), line);
    EXPECT_EQ(virtualDrive.value->Label().rfind("sim -> /dev/pts/", 0), 0u) << virtualDrive.value->Label();
    EXPECT_NE(virtualDrive.value->Label(), "sim -> " + line);
    const std::string labels[] = {byPath.value->Label(), virtualDrive.value->Label()};
    for (int i = 0; i < 2; ++i) {
        std::istringstream trace(testsupport::ReadFileBytes(traces[i]));
        std::string first;
        std::getline(trace, first);
        EXPECT_EQ(first.substr(first.find(' ') + 1), "open " + labels[i] + " 9600 8E1");
    }

    struct Unopened {
        const char* port;
        const char* why;
    };
    const Unopened unopened[] = {
        {"/dev/qvt-no-such-line", "/dev/qvt-no-such-line: no such device"},
        {"tcp://127.0.0.1:1", "tcp://127.0.0.1:1: connection refused or no answer"},
        {"rfc2217://127.0.0.1:1", "rfc2217://127.0.0.1:1: connection refused or no answer"},
        {"COM99", "COM99 -> /dev/ttyS98: no such device"},
    };
    for (const Unopened& line : unopened) {
        const auto opened = Drive::Open(line.port);
        EXPECT_EQ(opened.outcome, Outcome::NotOpened) << line.port;
        EXPECT_EQ(opened.text, line.why) << line.port;
    }
}

// A USB adapter unplugged and plugged back comes back as another tty; the stable name udev gives it follows
// it. A line opened by that name is opened by it again at the next operation, under the same name. Here
// the adapters are two virtual drives' pseudo-terminals behind ttyUSB0 and then ttyUSB1.
TEST_F(DriveApi, ALineOpenedByAStableNameIsOpenedByItAgainWhenTheAdapterComesBackAsAnotherTty) {
    testsupport::ScratchDir scratch;
    const testsupport::AdapterTree tree(scratch.Path());
    testsupport::SimProcess first, second;
    std::string pty, error;
    ASSERT_TRUE(first.Start(QVT_SIM_PROGRAM, {}, pty, error)) << error;
    tree.Tty("ttyUSB0", pty);
    const std::string byId = tree.StableName("by-id", "usb-QVT_Adapter_0042-if00-port0", "ttyUSB0");
    OpenOptions options;
    options.traceFile = (scratch.Path() / "trace").string();
    auto opened = Drive::Open(byId, options);
    ASSERT_TRUE(opened.ok()) << opened.text;
    Drive& drive = *opened.value;
    EXPECT_EQ(drive.Label(), byId);
    ASSERT_TRUE(drive.Write(1020, 0x1111, ValueKind::Word).ok());

    first.Stop();
    std::filesystem::remove(tree.Roots().dev + "/ttyUSB0");
    std::string secondPty;
    ASSERT_TRUE(second.Start(QVT_SIM_PROGRAM, {}, secondPty, error)) << error;
    ASSERT_NE(secondPty, pty);
    tree.Tty("ttyUSB1", secondPty);
    tree.StableName("by-id", "usb-QVT_Adapter_0042-if00-port0", "ttyUSB1");

    // The operation that finds the old line gone may fail; the next finds the adapter again.
    const auto found = drive.Read(1020, ValueKind::Word);
    const auto again = found.ok() ? found : drive.Read(1020, ValueKind::Word);
    ASSERT_TRUE(again.ok()) << again.text;
    EXPECT_EQ(again.value.Integer(), 5140) << "the second drive's own value: the line is the new adapter's";
    EXPECT_EQ(drive.Label(), byId);
    const std::string trace = testsupport::ReadFileBytes(scratch.Path() / "trace");
    EXPECT_NE(trace.find("open " + byId + " 9600 8E1"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" reconnected\n"), std::string::npos) << trace;
}

// The port service's place taken by one that writes down, at each open, what the environment held of the
// port map and the trace (tests/support/modules/TestPortModule.cpp), and the endpoint text it would open.
class DriveApiEnvironment : public DriveApi {
protected:
    static void SetUpTestSuite() {
        DriveApi::SetUpTestSuite();
        recording_ = (scratch_->Path() / "recording.reg").string();
        ::setenv("QVT_REGISTRY", recording_.c_str(), 1);
        constexpr char kRecordingClass[] = "{B22CC305-E225-455C-9CDC-036B3ED211B0}";
        platform::RegistryKey progId, server;
        recordingRegistered_ = hosttest::Register(QVT_DEVICE_MODULE) &&
                               progId.Create(platform::Hive::ClassesRoot, "Linewarden.Linewarden.1\\CLSID") &&
                               progId.WriteString("", kRecordingClass) &&
                               server.Create(platform::Hive::ClassesRoot,
                                             std::string("CLSID\\") + kRecordingClass + "\\InprocServer32") &&
                               server.WriteString("", QVT_TEST_PORT_MODULE);
    }
    void SetUp() override {
        ASSERT_TRUE(recordingRegistered_) << "the recording port service is not registered";
    }

    static inline std::string recording_;
    static inline bool recordingRegistered_ = false;

    testsupport::ScopedEnv recordingRegistry_{"QVT_REGISTRY", recording_.c_str()};
    const std::string environment_ = (scratch_->Path() / "environment").string();
    const std::string seen_ = (scratch_->Path() / "seen").string();
    testsupport::ScopedEnv recordEnvironment_{"QVT_TEST_PORT_ENVIRONMENT", environment_.c_str()};
    testsupport::ScopedEnv recordEndpoint_{"QVT_TEST_PORT_RECORD", seen_.c_str()};
};

TEST_F(DriveApiEnvironment, OpeningADriveLeavesThePortMapAndTheTraceOfTheEnvironmentAsTheyAre) {
    testsupport::ScopedEnv com3("QVT_PORT_COM3", "/dev/ttyUSB7;think=5");
    testsupport::ScopedEnv com8("QVT_PORT_COM8", nullptr), com12("QVT_PORT_COM12", nullptr);
    struct Case {
        const char* port;
        const char* opened; // the endpoint text the port service opens
    };
    const Case cases[] = {
        {"/dev/qvt-test-line", "/dev/qvt-test-line;think=20;echo=on"},
        {"tcp://127.0.0.1:5020", "tcp://127.0.0.1:5020;think=20;echo=on"},
        {"rfc2217://127.0.0.1:2217", "rfc2217://127.0.0.1:2217;think=20;echo=on"},
        {"COM3", "/dev/ttyUSB7;think=20;echo=on"},
        {"COM12", "/dev/ttyS11;think=20;echo=on"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(environment_);
        std::filesystem::remove(seen_);
        OpenOptions options;
        options.thinkTime = std::chrono::milliseconds(20);
        options.echo = OpenOptions::Echo::On;
        options.traceFile = (scratch_->Path() / "trace").string();
        const auto opened = Drive::Open(c.port, options);
        ASSERT_TRUE(opened.ok()) << c.port << ": " << opened.text;
        EXPECT_EQ(testsupport::ReadFileBytes(seen_), std::string(c.opened) + "\n") << c.port;
        // As the test set it, and nothing else.
        EXPECT_EQ(testsupport::ReadFileBytes(environment_), "QVT_PORT_COM3=/dev/ttyUSB7;think=5\n") << c.port;
    }
}

// The adapter's direction control and latency go after the endpoint as the port service reads them;
// delays it could not carry out are refused before any line is opened.
TEST_F(DriveApiEnvironment, TheAdaptersDirectionControlAndLatencyGoAfterTheEndpoint) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::optional<OpenOptions::Rs485> rs485;
        std::optional<milliseconds> before, after;
        std::optional<OpenOptions::LowLatency> lowLatency;
        const char* opened; // the endpoint text, null when refused
        const char* why;    // what the refusal says
    };
    const Case cases[] = {
        {"RTS on send with delays", OpenOptions::Rs485::RtsOnSend, milliseconds(2), milliseconds(15),
         OpenOptions::LowLatency::On,
         "/dev/qvt-test-line;rs485=rts-on-send;rs485-before=2;rs485-after=15;"
         "low-latency=on",
         ""},
        {"RTS after send", OpenOptions::Rs485::RtsAfterSend, std::nullopt, std::nullopt, std::nullopt,
         "/dev/qvt-test-line;rs485=rts-after-send", ""},
        {"RS-485 off, never low latency", OpenOptions::Rs485::Off, std::nullopt, std::nullopt,
         OpenOptions::LowLatency::Off, "/dev/qvt-test-line;rs485=off;low-latency=off", ""},
        {"a delay beyond a second", OpenOptions::Rs485::RtsOnSend, milliseconds(1001), std::nullopt,
         std::nullopt, nullptr, "the RS-485 delay before send is 0 to 1000 ms, not 1001"},
        {"delays with RS-485 off", OpenOptions::Rs485::Off, std::nullopt, milliseconds(3), std::nullopt,
         nullptr, "RS-485 delays need RS-485 direction control"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(seen_);
        OpenOptions options;
        options.rs485 = c.rs485;
        options.rs485Before = c.before;
        options.rs485After = c.after;
        options.lowLatency = c.lowLatency;
        const auto opened = Drive::Open("/dev/qvt-test-line", options);
        if (c.opened == nullptr) {
            EXPECT_EQ(opened.outcome, Outcome::Invalid);
            EXPECT_NE(opened.text.find(c.why), std::string::npos) << opened.text;
            EXPECT_FALSE(std::filesystem::exists(seen_)) << "no line opened";
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.text;
        EXPECT_EQ(testsupport::ReadFileBytes(seen_), std::string(c.opened) + "\n");
    }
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
