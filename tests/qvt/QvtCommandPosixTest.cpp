// The qvt command as a user runs it: a child process, with the object and the port service registered in
// a registry file of the test's own, against the virtual drive. Each case is a row: the command line, the
// exit code, and either the golden file its output must equal or the message it must give.
#include "support/TestSupport.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct Finished {
    int exitCode = -1;
    std::string out, err;
};

// Runs qvt with the arguments; stdout and stderr through files, so neither can fill a pipe.
// interruptAfterMs: a Ctrl-C (SIGINT) that long after the start.
Finished RunQvt(const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
                int interruptAfterMs = -1) {
    const std::string outPath = (scratch / "out").string(), errPath = (scratch / "err").string();
    std::vector<std::string> all = {QVT_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    Finished run;
    const int spawned = ::posix_spawn(&pid, QVT_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto giveUp = start + std::chrono::seconds(60);
    bool interrupted = false;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (interruptAfterMs >= 0 && !interrupted &&
            std::chrono::steady_clock::now() > start + std::chrono::milliseconds(interruptAfterMs)) {
            ::kill(pid, SIGINT);
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = testsupport::ReadFileBytes(outPath);
    run.err = testsupport::ReadFileBytes(errPath);
    return run;
}

bool Register(const char* module) {
    const std::string command = std::string(QVT_REGSVR_PROGRAM) + " " + module + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// The drive of the golden files: a fixed seed, four events in the history, condition E3 reported.
const std::string kDrive = "--seed 3 --history-events E3:2C,01,C4:05,05 --condition E3";

struct GoldenCase {
    const char* name; // golden/<name>.txt
    std::vector<std::string> arguments;
};

const GoldenCase kGoldenCases[] = {
    {"ident", {"ident"}},
    {"ident_json", {"ident", "--json"}},
    {"ident_csv", {"ident", "--csv"}},
    {"read", {"read", "1000..1003", "1005", "1128", "2000", "3100", "3150", "65000"}},
    {"read_json", {"read", "1000..1003", "1005", "1128", "2000", "3100", "3150", "65000", "--json"}},
    {"read_csv", {"read", "1000..1003", "1005", "1128", "2000", "3100", "3150", "65000", "--csv"}},
    {"read_as", {"read", "1001", "--as", "int"}},
    {"status", {"status"}},
    {"status_json", {"status", "--json"}},
    {"status_csv", {"status", "--csv"}},
    {"history", {"history"}},
    {"history_json", {"history", "--json"}},
    {"history_csv", {"history", "--csv"}},
    {"write_verify", {"write", "1020=4660", "1021=0x00FF", "1022=-2", "--verify"}},
};

class QvtCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new testsupport::ScratchDir();
        both_ = (scratch_->Path() / "both.reg").string();
        deviceOnly_ = (scratch_->Path() / "device-only.reg").string();
        ::setenv("QVT_REGISTRY", both_.c_str(), 1);
        registered_ = Register(QVT_DEVICE_MODULE) && Register(QVT_PORTSERVICE_MODULE);
        ::setenv("QVT_REGISTRY", deviceOnly_.c_str(), 1);
        registered_ = registered_ && Register(QVT_DEVICE_MODULE);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(registered_) << "regsvr could not register the modules"; }

    Finished Qvt(const std::vector<std::string>& arguments) { return RunQvt(arguments, work_.Path()); }

    static testsupport::ScratchDir* scratch_;
    static std::string both_, deviceOnly_;
    static bool registered_;

    testsupport::ScratchDir work_;
    testsupport::ScopedEnv registry_{"QVT_REGISTRY", both_.c_str()};
    testsupport::ScopedEnv simProgram_{"QVT_SIM_PROGRAM", QVT_SIM_PROGRAM};
    testsupport::ScopedEnv noDefaultPort_{"QVT_PORT", nullptr};
    testsupport::ScopedEnv noTrace_{"QVT_TRACE", nullptr};
    testsupport::ScopedEnv freeCom8_{"QVT_PORT_COM8", nullptr}; // the number qvt maps a path to
};

testsupport::ScratchDir* QvtCommand::scratch_ = nullptr;
std::string QvtCommand::both_, QvtCommand::deviceOnly_;
bool QvtCommand::registered_ = false;

TEST_F(QvtCommand, EveryFormMatchesItsGoldenFile) {
    const bool update = std::getenv("QVT_UPDATE_GOLDEN") != nullptr;
    for (const GoldenCase& golden : kGoldenCases) {
        std::vector<std::string> arguments = {"-p", "sim", "--sim-options", kDrive};
        arguments.insert(arguments.end(), golden.arguments.begin(), golden.arguments.end());
        const Finished run = Qvt(arguments);
        const std::filesystem::path file =
            std::filesystem::path(QVT_GOLDEN_DIR) / (std::string(golden.name) + ".txt");
        // read holds 1128, which the drive refuses: the rest still shows, and the exit code says refused.
        const int expectedExit =
            std::string(golden.name).rfind("read", 0) == 0 && std::string(golden.name) != "read_as" ? 1 : 0;
        EXPECT_EQ(run.exitCode, expectedExit) << golden.name << "\n" << run.err;
        if (update) {
            std::ofstream(file, std::ios::binary) << run.out;
            continue;
        }
        EXPECT_EQ(run.out, testsupport::ReadFileBytes(file)) << golden.name << " differs from " << file;
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments; // after -p sim --sim-options ... when drive is set
    const char* drive;                  // qvt-sim's options, or null for no drive
    int exitCode;
    const char* message; // stderr holds it
};

const FailureCase kFailureCases[] = {
    {"refused",
     {"read", "1005"},
     "--fault 1:refuse:46",
     1,
     "qvt: read 1005: outcome 1: The drive refused the request or the request could not be made\n"},
    {"check byte",
     {"read", "1005"},
     "--fault 1:bad-check",
     3,
     "qvt: read 1005: outcome 3: The reply was damaged on the line: its check byte was wrong\n"},
    {"no reply",
     {"-t", "100", "read", "1005"},
     "--fault-rate 1:no-reply",
     4,
     "qvt: read 1005: outcome 111: The drive did not answer within the reply timeout\n"},
    {"write refused",
     {"write", "1020=1"},
     "--fault 1:refuse:4A",
     1,
     "qvt: write 1020=1: outcome 1: The drive refused the request or the request could not be made\n"},
    {"history no reply",
     {"-t", "100", "history"},
     "--fault 4:no-reply",
     4,
     "qvt: history: outcome 111: The drive did not answer within the reply timeout\n"},
    {"no such device",
     {"-p", "/dev/qvt-no-such-line", "read", "1005"},
     nullptr,
     5,
     "qvt: open: COM8 -> /dev/qvt-no-such-line: no such device\n"},
    {"port not a COM port", {"-p", "LPT1", "read", "1005"}, nullptr, 2, "qvt: 'LPT1' is not a port"},
    {"no port", {"read", "1005"}, nullptr, 2, "qvt: no port given."},
    {"value too big for a word",
     {"-p", "sim", "write", "1020=1", "1021=70000"},
     nullptr,
     2,
     "qvt: write 1021=70000: 70000 does not fit a word (0 to 65535); nothing was written\n"},
    {"value too small for an int",
     {"-p", "sim", "write", "--as", "int", "1020=-40000"},
     nullptr,
     2,
     "-40000 does not fit an int (-32768 to 32767)"},
    {"fraction for a word", {"-p", "sim", "write", "1020=2.5"}, nullptr, 2, "2.5 is not a whole number"},
    {"bad number",
     {"-p", "sim", "read", "70000"},
     nullptr,
     2,
     "qvt: read: '70000' is not a parameter number (0 to 65535)\n"},
    {"backwards range",
     {"-p", "sim", "read", "1010..1000"},
     nullptr,
     2,
     "the range 1010..1000 runs backwards"},
    {"read back refused",
     {"write", "1020=4660", "--verify"},
     "--fault 2:refuse:46",
     1,
     "qvt: read back 1020: outcome 1:"},
};

TEST_F(QvtCommand, EachFailureHasItsExitCodeAndMessage) {
    for (const FailureCase& failure : kFailureCases) {
        std::vector<std::string> arguments;
        if (failure.drive != nullptr) arguments = {"-p", "sim", "--sim-options", failure.drive};
        arguments.insert(arguments.end(), failure.arguments.begin(), failure.arguments.end());
        const Finished run = Qvt(arguments);
        EXPECT_EQ(run.exitCode, failure.exitCode) << failure.name << "\n" << run.err;
        EXPECT_NE(run.err.find(failure.message), std::string::npos) << failure.name << ": stderr is\n"
                                                                    << run.err;
    }
}

TEST_F(QvtCommand, AValueThatDoesNotFitSendsNothing) {
    // The drive's own trace shows every frame it receives: none may reach it.
    testsupport::SimProcess drive;
    std::string line, error;
    ASSERT_TRUE(drive.Start(QVT_SIM_PROGRAM, {}, line, error)) << error;
    const Finished run =
        Qvt({"-p", line, "--trace=" + (work_.Path() / "trace").string(), "write", "1020=1", "1021=70000"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(work_.Path() / "trace")) << "a frame trace was started";
    // The line still answers with the value the drive had: 1020 was not written either.
    const Finished after = Qvt({"-p", line, "read", "1020", "--csv"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    const Finished fresh = Qvt({"-p", "sim", "read", "1020", "--csv"});
    EXPECT_EQ(after.out, fresh.out);
}

TEST_F(QvtCommand, ALineHeldByAnotherProcessIsNamed) {
    testsupport::SimProcess drive;
    std::string line, error;
    ASSERT_TRUE(drive.Start(QVT_SIM_PROGRAM, {}, line, error)) << error;
    // The port service's own claim on a line, taken here by the test process.
    const int holder = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Finished run = Qvt({"-p", line, "read", "1005"});
    ::close(holder);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.err.find("qvt: open: COM8 -> " + line + ": the line is held by another program\n"),
              std::string::npos)
        << run.err;
    // Released, the same line opens.
    const Finished again = Qvt({"-p", line, "read", "1005"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

TEST_F(QvtCommand, AMissingRegistrationIsNamed) {
    {
        testsupport::ScopedEnv registry("QVT_REGISTRY", deviceOnly_.c_str());
        const Finished run = Qvt({"-p", "sim", "read", "1005"});
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_NE(run.err.find("qvt: open: COM8: no port service: no class is registered under the ProgID "
                               "Linewarden.Linewarden.1"),
                  std::string::npos)
            << run.err;
    }
    testsupport::ScopedEnv registry("QVT_REGISTRY", (work_.Path() / "empty.reg").string().c_str());
    const Finished run = Qvt({"-p", "sim", "ident"});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.err.find("qvt: open: cannot create the object QvtDevice.Qvt.1"), std::string::npos)
        << run.err;
}

TEST_F(QvtCommand, PortsOfTheMachineAndTheirComNumbers) {
    // A pseudo-terminal is no serial port of the machine; the list is whatever the machine has, in any
    // form, and always well formed.
    const Finished text = Qvt({"ports"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_FALSE(text.out.empty());
    const Finished json = Qvt({"ports", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.front(), '[');
}

TEST_F(QvtCommand, TheDemoToursTheVirtualDriveAndRestoresWhatItWrote) {
    const Finished run = Qvt({"demo"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const char* expected :
         {"variant            QVT9", "  wrote 4660 (0x1234), read back 4660 (0x1234)",
          "  restored 5140, read back 5140 (0x1414)", "12 events in 168 records", "Tour complete."})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(QvtCommand, CtrlCStopsBetweenReadsAndShowsWhatCameIn) {
    // 500 reads at the real line rate take about 4.6 s: the signal comes well inside them.
    const Finished run = RunQvt({"-p", "sim", "--sim-options", "--pace", "read", "1000..1127", "1000..1127",
                                 "1000..1127", "1000..1115", "--csv"},
                                work_.Path(), 800);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("qvt: interrupted"), std::string::npos) << run.err;
    const auto rows = std::count(run.out.begin(), run.out.end(), '\n') - 1;
    EXPECT_GT(rows, 10) << run.out;
    EXPECT_LT(rows, 500) << run.out;
    EXPECT_EQ(run.out.rfind("number,type,value,hex,outcome\n1000,word,0,0x0000,\n", 0), 0u) << run.out;
}

TEST_F(QvtCommand, TheHelpDocumentsTheExitCodes) {
    const Finished run = Qvt({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* line :
         {"  0    success", "  1    the drive refused", "  2    usage", "  3    a reply's check byte",
          "  4    no reply", "  5    the line was not opened", "  130  interrupted"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

TEST_F(QvtCommand, SimRunsTheVirtualDriveWithItsOwnOptions) {
    const Finished run = Qvt({"sim", "--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("usage: qvt-sim [options]"), std::string::npos) << run.out;
    const Finished wrong = Qvt({"sim", "--no-such-option"});
    EXPECT_EQ(wrong.exitCode, 2);
}

} // namespace
