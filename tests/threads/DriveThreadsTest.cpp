// The C++ API from many threads at once, as qvt serve and threaded hosts use it: drives opened, worked
// and closed in eight threads at the same time, one Drive shared by eight threads, and a Drive closed or
// destroyed while other threads are inside its calls. The object and the port service are registered in
// a scratch registry file and found by their ProgIDs, as a program finds them; the virtual drives are
// started by the API for the port "sim" or by the test on pseudo-terminals of its own. Run under
// ThreadSanitizer and AddressSanitizer by the test command: a race fails the run even where every value
// comes back right.
#include "qvtdevice/Drive.h"

#include "support/TestSupport.h"
#include "support/ThreadReport.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvtdevice::Drive;
using qvtdevice::OpenOptions;
using qvtdevice::Outcome;
using qvtdevice::ValueKind;

constexpr int kThreads = 8;
constexpr int kRegister5Default = 0x0505;

using testsupport::ThreadReport;

bool Register(const char* module) {
    const std::string command = std::string(QVT_REGSVR_PROGRAM) + " " + module + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// A register written and read back through the drive: what each thread checks at every round.
void WriteAndReadBack(Drive& drive, int number, int value, ThreadReport& report) {
    const auto written = drive.Write(number, value, ValueKind::Word);
    const auto read = drive.Read(number, ValueKind::Word);
    if (!written.ok() || !read.ok() || read.value.Integer() != value)
        report.Fail(drive.Label() + ": " + std::to_string(number) + " wrote " + std::to_string(value) + " (" +
                    written.text + "), read " + std::to_string(read.value.Integer()) + " (" + read.text +
                    ")");
}

void ReadRegister5(Drive& drive, ThreadReport& report) {
    const auto read = drive.Read(1005);
    if (!read.ok() || read.value.Integer() != kRegister5Default)
        report.Fail(drive.Label() + ": 1005 read " + std::to_string(read.value.Integer()) + " (" + read.text +
                    ")");
}

// The lines of a trace file that record a line opened or not opened.
std::vector<std::string> OpenLines(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream text(testsupport::ReadFileBytes(trace));
    for (std::string line; std::getline(text, line);)
        if (line.find(" open ") != std::string::npos) lines.push_back(line.substr(line.find(" open ") + 1));
    return lines;
}

class DriveThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchDir();
        registry_ = (scratch_->Path() / "both.reg").string();
        ::setenv("QVT_REGISTRY", registry_.c_str(), 1);
        registered_ = Register(QVT_DEVICE_MODULE) && Register(QVT_PORTSERVICE_MODULE);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(registered_) << "regsvr could not register the modules"; }

    static std::unique_ptr<Drive> OpenSim(const std::string& simOptions = {}) {
        OpenOptions options;
        options.simOptions = simOptions;
        auto opened = Drive::Open("sim", options);
        EXPECT_TRUE(opened.ok()) << opened.text;
        return std::move(opened.value);
    }

    static inline testsupport::ScratchDir* scratch_ = nullptr;
    static inline std::string registry_;
    static inline bool registered_ = false;

    testsupport::ScopedEnv registryVariable_{"QVT_REGISTRY", registry_.c_str()};
    testsupport::ScopedEnv simProgram_{"QVT_SIM_PROGRAM", QVT_SIM_PROGRAM};
    testsupport::ScopedEnv noTrace_{"QVT_TRACE", nullptr};
    testsupport::ScopedEnv noMap_{"QVT_PORT_COM8", nullptr};
};

TEST_F(DriveThreads, EightDrivesOpenedWorkedAndClosedInEightThreadsAtOnceEachOnItsOwnLine) {
    constexpr int kOpens = 6;   // each thread opens its drive this many times
    constexpr int kRounds = 25; // of a write read back and a read, per open
    // Half the threads on drives the API starts for "sim", half on the test's own by their device paths,
    // each identifying as its own variant, so that a reply from another line shows.
    const char* const variants[] = {"5", "9", "a"};
    const char* const tags[] = {"QVT5", "QVT9", "QVTa"};
    std::vector<std::unique_ptr<testsupport::SimProcess>> sims(kThreads);
    std::vector<std::string> ports(kThreads), simOptions(kThreads), traces(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        simOptions[t] = std::string("--variant ") + variants[t % 3];
        traces[t] = (scratch_->Path() / ("drive" + std::to_string(t) + ".trace")).string();
        if (t % 2 == 0) {
            ports[t] = "sim";
            continue;
        }
        sims[t] = std::make_unique<testsupport::SimProcess>();
        std::string error;
        ASSERT_TRUE(sims[t]->Start(QVT_SIM_PROGRAM, {"--variant", variants[t % 3]}, ports[t], error))
            << error;
    }
    std::vector<ThreadReport> reports(kThreads);
    std::vector<std::vector<std::string>> labels(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int open = 0; open < kOpens; ++open) {
                OpenOptions options;
                options.simOptions = simOptions[t];
                options.traceFile = traces[t];
                auto opened = Drive::Open(ports[t], options);
                if (!opened.ok()) {
                    reports[t].Fail("open " + std::to_string(open) + ": " + opened.text);
                    continue;
                }
                Drive& drive = *opened.value;
                labels[t].push_back(drive.Label());
                const auto ident = drive.Identify();
                if (!ident.ok() || ident.value.variant != tags[t % 3])
                    reports[t].Fail(drive.Label() + ": identified as " + ident.value.variant + " (" +
                                    ident.text + ")");
                for (int round = 0; round < kRounds; ++round) {
                    WriteAndReadBack(drive, 1020, t * 0x1000 + open * 0x100 + round, reports[t]);
                    ReadRegister5(drive, reports[t]);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(reports[t].Clean()) << "thread " << t << " on " << ports[t] << ": " << reports[t].Text();
        // Each drive's trace holds the opens of its own line alone, each named as the drive is.
        std::vector<std::string> expected;
        for (const std::string& label : labels[t]) {
            if (t % 2 == 0)
                EXPECT_EQ(label.rfind("sim -> /dev/pts/", 0), 0u) << label;
            else
                EXPECT_EQ(label, ports[t]);
            expected.push_back("open " + label + " 9600 8E1");
        }
        EXPECT_EQ(OpenLines(traces[t]), expected) << "thread " << t;
    }
}

TEST_F(DriveThreads, OneDriveSharedByEightThreadsGivesEachItsOwnValues) {
    constexpr int kRounds = 40;
    auto drive = OpenSim("--variant 9");
    ASSERT_TRUE(drive);
    std::vector<ThreadReport> reports(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread its own register; the settings and the identification in between.
            for (int round = 0; round < kRounds; ++round) {
                WriteAndReadBack(*drive, 1040 + t, t * 0x1000 + round, reports[t]);
                ReadRegister5(*drive, reports[t]);
                if (round % 10 == t % 10) {
                    const auto ident = drive->Identify();
                    if (!ident.ok() || ident.value.variant != "QVT9" || ident.value.historySize != 168)
                        reports[t].Fail("identified as " + ident.value.variant + " (" + ident.text + ")");
                    if (!drive->SetTimeout(900 + t).ok() || drive->Timeout() < 900 || drive->Address() < 0)
                        reports[t].Fail("the settings failed");
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(reports[t].Clean()) << "thread " << t << ": " << reports[t].Text();
}

TEST_F(DriveThreads, ADriveClosedWhileThreadsAreInItsCallsFailsTheLaterCallsAsClosed) {
    auto drive = OpenSim();
    ASSERT_TRUE(drive);
    constexpr int kReaders = 4;
    constexpr int kReadsBeforeClose = 20; // each reader's, before the close comes
    std::vector<std::atomic<int>> readsDone(kReaders);
    std::vector<ThreadReport> reports(kReaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            const int value = 0x4000 + t;
            const int number = 1040 + t;
            if (const auto written = drive->Write(number, value, ValueKind::Word); !written.ok())
                reports[t].Fail("first write: " + written.text);
            // Right values until the close, then closed for good: never another outcome or another value.
            // The reads go on until the close has come, however the turns of the drive's lock fall among
            // the threads (one may take many turns before another has its first twenty), within a bound.
            bool closed = false;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!closed && std::chrono::steady_clock::now() < giveUp) {
                const auto got = drive->Read(number, ValueKind::Word);
                if (got.outcome == Outcome::NotOpened && got.text == "the drive is closed") {
                    closed = true;
                } else if (!got.ok() || got.value.Integer() != value) {
                    reports[t].Fail("read " + std::to_string(got.value.Integer()) + " (" + got.text + ")");
                } else {
                    ++readsDone[t];
                }
            }
            if (!closed) reports[t].Fail("the drive never closed");
            const auto written = drive->Write(number, 1, ValueKind::Word);
            if (written.outcome != Outcome::NotOpened)
                reports[t].Fail("a write after the close: " + written.text);
        });
    }
    for (const std::atomic<int>& reads : readsDone)
        while (reads.load() < kReadsBeforeClose)
            std::this_thread::yield();
    drive->Close();
    drive->Close(); // again: nothing more to do
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kReaders; ++t)
        EXPECT_TRUE(reports[t].Clean()) << "reader " << t << ": " << reports[t].Text();
    EXPECT_EQ(drive->Identify().outcome, Outcome::NotOpened);
    EXPECT_EQ(drive->History().outcome, Outcome::NotOpened);
    EXPECT_EQ(drive->Label().rfind("sim -> ", 0), 0u) << "the label outlives the line";
}

TEST_F(DriveThreads, ADriveDestroyedWhileAnotherThreadFetchesItsHistoryWaitsForTheTransfer) {
    // At the line rate the transfer takes about 1.6 s: the progress is first called well inside it.
    auto drive = OpenSim("--pace --history-fill 20");
    ASSERT_TRUE(drive);
    Drive* const shared = drive.get();
    std::mutex mutex;
    std::condition_variable told;
    bool started = false;
    qvtdevice::Result<qvtdevice::HistoryLog> history;
    std::thread fetching([&] {
        history = shared->History([&](int, int) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                started = true;
            }
            told.notify_all();
            return true;
        });
    });
    {
        std::unique_lock<std::mutex> hold(mutex);
        told.wait(hold, [&] { return started; });
    }
    // The transfer is under way on the other thread: the destruction waits for it.
    drive.reset();
    fetching.join();
    ASSERT_TRUE(history.ok()) << history.text;
    EXPECT_EQ(history.value.records, 168u);
    EXPECT_EQ(history.value.events.size(), 20u);
}

TEST_F(DriveThreads, ADriveClosedFromItsOwnHistoryProgressClosesOnceTheTransferHasEnded) {
    auto drive = OpenSim("--pace --history-fill 20");
    ASSERT_TRUE(drive);
    std::atomic<int> closes{0};
    const auto history = drive->History([&](int, int) {
        if (closes++ == 0) drive->Close();
        return true;
    });
    ASSERT_TRUE(history.ok()) << history.text;
    EXPECT_EQ(history.value.events.size(), 20u);
    EXPECT_GE(closes.load(), 1);
    EXPECT_EQ(drive->Read(1005).outcome, Outcome::NotOpened);
}

} // namespace
