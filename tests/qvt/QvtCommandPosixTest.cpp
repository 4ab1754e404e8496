// The qvt command as a user runs it: a child process, with the object and the port service registered in
// a registry file of the test's own, against the virtual drive. Each case is a row: the command line, the
// exit code, and either the golden file its output must equal or the message it must give.
#include "platform/Registry.h"
#include "protocol/ParameterTables.h"
#include "support/TestSupport.h"
#include "support/posix/AdapterTree.h"
#include "support/posix/ScriptedTcpDrive.h"
#include "support/posix/SerialServerProcess.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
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
// interruptAfterMs: a Ctrl-C (SIGINT) that long after the start; input: the file standard input reads;
// signalWhen: the signal sent as soon as signalWhen, given stdout so far, is true.
Finished RunQvt(const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
                int interruptAfterMs = -1, const std::string& input = "/dev/null", int signal = SIGINT,
                const std::function<bool(const std::string&)>& signalWhen = {}) {
    const std::string outPath = (scratch / "out").string(), errPath = (scratch / "err").string();
    std::vector<std::string> all = {QVT_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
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
        if (signalWhen && !interrupted && signalWhen(testsupport::ReadFileBytes(outPath))) {
            ::kill(pid, signal);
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

// The wall-clock times of dump and watch, which no two runs share.
std::string MaskTimes(const std::string& text) {
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    return std::regex_replace(text, time, "TIME");
}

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
    {"read_kind", {"read", "1001", "--kind", "int"}},
    {"read_kind", {"read", "1001", "--as", "int"}}, // the option's old spelling, as scripts have it
    {"status", {"status"}},
    {"status_json", {"status", "--json"}},
    {"status_csv", {"status", "--csv"}},
    {"history", {"history"}},
    {"history_json", {"history", "--json"}},
    {"history_csv", {"history", "--csv"}},
    {"write_verify", {"write", "1020=4660", "1021=0x00FF", "1022=-2", "--verify"}},
    {"dump", {"dump"}},
    {"watch_csv", {"watch", "1000", "1005", "2000", "3100", "--count", "3", "--interval", "10"}},
    {"watch_json", {"watch", "1000", "1005", "2000", "3100", "--count", "3", "--interval", "10", "--json"}},
    // One number of each kind: register, indexed value, the entry fields 0 and 1 to 6 of entries 0, 10 and
    // 11, bit fields writable and not, the counter, the mode, the locations, the service numbers.
    {"describe",
     {"describe", "1020", "1130", "2000", "2001", "2006", "3000", "4103", "3115", "3140", "3150", "3151",
      "3300", "65000", "65002", "65003", "65009", "65024", "65300"}},
    {"describe_json", {"describe", "1001", "1159", "4100", "3121", "65004", "--json"}},
    {"list", {"list", "1125-1135"}},
    {"list_csv", {"list", "2998..3102", "--csv"}},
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
        Finished run = Qvt(arguments);
        run.out = MaskTimes(run.out);
        const std::filesystem::path file =
            std::filesystem::path(QVT_GOLDEN_DIR) / (std::string(golden.name) + ".txt");
        // read holds 1128, which the drive refuses: the rest still shows, and the exit code says refused.
        const int expectedExit =
            std::string(golden.name).rfind("read", 0) == 0 && std::string(golden.name) != "read_kind" ? 1 : 0;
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
     "qvt: open: /dev/qvt-no-such-line: no such device\n"},
    {"TCP refused",
     {"-p", "tcp://127.0.0.1:1", "read", "1005"},
     nullptr,
     5,
     "qvt: open: tcp://127.0.0.1:1: connection refused"},
    {"port not a COM port", {"-p", "LPT1", "read", "1005"}, nullptr, 2, "qvt: 'LPT1' is not a port"},
    {"think time beyond its cap",
     {"-p", "sim", "--think", "1001", "read", "1005"},
     nullptr,
     2,
     "--think: Value 1001 not in range 0 to 1000"},
    {"lateness bound of nothing",
     {"-p", "sim", "--lateness", "0", "read", "1005"},
     nullptr,
     2,
     "--lateness: Value 0 not in range 1 to 5000"},
    {"no port", {"read", "1005"}, nullptr, 2, "qvt: no port given."},
    {"value too big for a word",
     {"-p", "sim", "write", "1020=1", "1021=70000"},
     nullptr,
     2,
     "qvt: write 1021=70000: 70000 does not fit a word (0 to 65535); nothing was sent\n"},
    {"value too small for an int",
     {"-p", "sim", "write", "--kind", "int", "1020=-40000"},
     nullptr,
     2,
     "-40000 does not fit an int (-32768 to 32767)"},
    {"fraction for a word", {"-p", "sim", "write", "1020=2.5"}, nullptr, 2, "2.5 is not a whole number"},
    {"a value too wide for a 1-bit field",
     {"-p", "sim", "write", "1020=1", "2002=3"},
     nullptr,
     2,
     "qvt: write 2002=3: 3 does not fit 2002, a 1-bit field (0 to 1); nothing was sent\n"},
    {"a value too wide for a 2-bit field",
     {"-p", "sim", "write", "2001=200"},
     nullptr,
     2,
     "qvt: write 2001=200: 200 does not fit 2001, a 2-bit field (0 to 3); nothing was sent\n"},
    {"a negative value for a bit field",
     {"-p", "sim", "write", "3130=-1"},
     nullptr,
     2,
     "qvt: write 3130=-1: -1 does not fit 3130, a 1-bit field (0 to 1); nothing was sent\n"},
    {"a float too wide for a bit field",
     {"-p", "sim", "write", "--kind", "float", "3121=16"},
     nullptr,
     2,
     "qvt: write 3121=16: 16 does not fit 3121, a 4-bit field (0 to 15); nothing was sent\n"},
    {"a dword too wide for a 16-bit register",
     {"-p", "sim", "write", "--kind", "dword", "1020=70000"},
     nullptr,
     2,
     "qvt: write 1020=70000: 70000 does not fit 1020, a 16-bit number (-32768 to 65535); nothing was sent\n"},
    {"a number no write changes",
     {"-p", "sim", "write", "1020=17", "3150=5", "1021=1"},
     nullptr,
     2,
     "qvt: write 3150=5: 3150 is not writable; nothing was sent\n"},
    {"a number no write changes, as a float",
     {"-p", "sim", "write", "--kind", "float", "65000=1"},
     nullptr,
     2,
     "qvt: write 65000=1: 65000 is not writable; nothing was sent\n"},
    {"a signed number beyond 16 bits",
     {"-p", "sim", "read", "-32769"},
     nullptr,
     2,
     "qvt: read: '-32769' is not a parameter number (0 to 65535)\n"},
    {"a hexadecimal number beyond 16 bits",
     {"-p", "sim", "read", "0x10000"},
     nullptr,
     2,
     "qvt: read: '0x10000' is not a parameter number (0 to 65535)\n"},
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
    {"dump stops when the drive does not answer",
     {"-t", "100", "dump"},
     "--fault 40:no-reply",
     4,
     "qvt: dump: stopped after "},
    {"dump into a folder that is not there",
     {"-p", "sim", "dump", "-o", "/qvt-no-such-folder/set.json"},
     nullptr,
     2,
     "qvt: dump: cannot write /qvt-no-such-folder/set.json: No such file or directory\n"},
    {"restore of a file that is not there",
     {"-p", "sim", "restore", "/qvt-no-such-folder/set.json"},
     nullptr,
     2,
     "qvt: restore /qvt-no-such-folder/set.json: cannot read it: No such file or directory; nothing was "
     "sent\n"},
    {"watch of a number the drive refuses",
     {"watch", "1128", "1000", "--count", "2", "--interval", "1"},
     "",
     1,
     "qvt: watch: read 1128: outcome 1: The drive refused the request or the request could not be made\n"},
    {"watch of a drive that does not answer",
     {"-t", "100", "watch", "1005", "--count", "1"},
     "--fault-rate 1:no-reply",
     4,
     "qvt: watch: read 1005: outcome 111:"},
};

// describe, list and a diff of two files open no line: a port that does not exist stops none of them.
const FailureCase kNoLineCases[] = {
    {"describe of a number that names nothing",
     {"describe", "1020", "1128"},
     nullptr,
     2,
     "qvt: describe: 1128 names no parameter (qvt list shows those that do)\n"},
    {"list of a range that runs backwards",
     {"list", "1100-1000"},
     nullptr,
     2,
     "qvt: list: the range 1100-1000 runs backwards\n"},
    {"diff of a file that is no parameter set",
     {"diff", "/qvt-no-such-folder/set.json"},
     nullptr,
     2,
     "qvt: diff /qvt-no-such-folder/set.json: cannot read it: No such file or directory; nothing was sent\n"},
};

TEST_F(QvtCommand, DescribeListAndDiffRefuseWhatTheyCannotTell) {
    for (const FailureCase& failure : kNoLineCases) {
        std::vector<std::string> arguments = {"-p", "/dev/qvt-no-such-line"};
        arguments.insert(arguments.end(), failure.arguments.begin(), failure.arguments.end());
        const Finished run = Qvt(arguments);
        EXPECT_EQ(run.exitCode, failure.exitCode) << failure.name << "\n" << run.err;
        EXPECT_EQ(run.err, failure.message) << failure.name;
        EXPECT_EQ(run.out, "") << failure.name;
    }
}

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
    for (const char* unfit : {"1021=70000", "2002=3", "3150=5"}) {
        const Finished run =
            Qvt({"-p", line, "--trace=" + (work_.Path() / "trace").string(), "write", "1020=1", unfit});
        EXPECT_EQ(run.exitCode, 2) << unfit;
        EXPECT_FALSE(std::filesystem::exists(work_.Path() / "trace"))
            << unfit << ": a frame trace was started";
    }
    // The line still answers with the value the drive had: 1020 was not written either.
    const Finished after = Qvt({"-p", line, "read", "1020", "--csv"});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    const Finished fresh = Qvt({"-p", "sim", "read", "1020", "--csv"});
    EXPECT_EQ(after.out, fresh.out);
}

// ser2net in front of the drive's pseudo-terminal, speaking RFC 2217: every form the same as on the
// drive's own line, and the escape byte carried both ways.
TEST_F(QvtCommand, ASerialServerThatSetsItsLineCarriesTheCommands) {
    std::vector<std::string> options;
    std::istringstream words(kDrive);
    for (std::string word; words >> word;)
        options.push_back(word);
    testsupport::SimProcess drive;
    std::string line, error;
    ASSERT_TRUE(drive.Start(QVT_SIM_PROGRAM, options, line, error)) << error;
    testsupport::SerialServerProcess server;
    ASSERT_TRUE(server.Start(QVT_SER2NET_PROGRAM, line, work_.Path(), error)) << error;
    for (const char* golden : {"ident", "history"}) {
        const Finished run = Qvt({"-p", server.Endpoint(), golden});
        EXPECT_EQ(run.exitCode, 0) << golden << "\n" << run.err;
        EXPECT_EQ(run.out, testsupport::ReadFileBytes(std::filesystem::path(QVT_GOLDEN_DIR) /
                                                      (std::string(golden) + ".txt")))
            << golden;
    }
    const std::filesystem::path trace = work_.Path() / "trace";
    const Finished written =
        Qvt({"-p", server.Endpoint(), "--trace=" + trace.string(), "write", "1020=0xFFFF", "--verify"});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out,
              Qvt({"-p", "sim", "--sim-options", kDrive, "write", "1020=0xFFFF", "--verify"}).out);
    const std::string traced = testsupport::ReadFileBytes(trace);
    // The line as the server reported it, and the frames as the drive has them, each 0xFF once.
    EXPECT_NE(traced.find(server.Endpoint() + " RFC 2217 9600 8E1, no flow control\n"), std::string::npos)
        << traced;
    // The write, then the read back; the drive reports its condition E3 in each reply's code.
    const std::size_t write = traced.find(" put 94 FF FF 94\n");
    const std::size_t readBack = traced.find(" put 14 00 00 14\n");
    ASSERT_NE(write, std::string::npos) << traced;
    ASSERT_NE(readBack, std::string::npos) << traced;
    EXPECT_NE(traced.find(" get E3 FF FF E3\n", write), std::string::npos) << traced;
    EXPECT_NE(traced.find(" get E3 FF FF E3\n", readBack), std::string::npos) << traced;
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
    EXPECT_NE(run.err.find("qvt: open: " + line + ": the line is held by another program\n"),
              std::string::npos)
        << run.err;
    // Released, the same line opens.
    const Finished again = Qvt({"-p", line, "read", "1005"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

// qvt of the build tree, run by a user who never registered anything, registers the build's modules on
// first use; where it cannot, it says so and what to do.
TEST_F(QvtCommand, TheBuildTreesQvtRegistersTheBuildsModulesOnFirstUse) {
    const auto namesBoth = [](const std::filesystem::path& registry) {
        const std::string text = testsupport::ReadFileBytes(registry);
        return text.find(QVT_PORTSERVICE_MODULE) != std::string::npos &&
               text.find(QVT_DEVICE_MODULE) != std::string::npos;
    };
    {
        // An empty home: no QVT_REGISTRY, no registry file, no folder for it yet.
        const std::filesystem::path home = work_.Path() / "home";
        std::filesystem::create_directory(home);
        testsupport::ScopedEnv noRegistry("QVT_REGISTRY", nullptr);
        testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
        testsupport::ScopedEnv emptyHome("HOME", home.string().c_str());
        const Finished run = Qvt({"-p", "sim", "ident"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("QVT9"), std::string::npos) << run.out;
        EXPECT_TRUE(namesBoth(home / ".config/qvtdevice/registry.reg"));
    }
    {
        // The object registered, the port service not: the port service is added.
        const std::filesystem::path registry = work_.Path() / "device-only.reg";
        std::filesystem::copy_file(deviceOnly_, registry);
        testsupport::ScopedEnv registryVariable("QVT_REGISTRY", registry.string().c_str());
        const Finished run = Qvt({"-p", "sim", "read", "1005"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(namesBoth(registry));
    }
    // A registry file that cannot be written: its folder is a file.
    const std::filesystem::path notAFolder = work_.Path() / "not-a-folder";
    std::ofstream(notAFolder) << "";
    testsupport::ScopedEnv registry("QVT_REGISTRY", (notAFolder / "registry.reg").string().c_str());
    const Finished run = Qvt({"-p", "sim", "ident"});
    EXPECT_EQ(run.exitCode, 5);
    for (const char* said : {"qvt: open: cannot create the object QvtDevice.Qvt.1", "registering them failed",
                             "register them with qvt register"})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
}

// A port service in the real one's place (tests/support/modules/TestPortModule.cpp) that writes down, at
// each open, the endpoint text the port map gives the line's port, looked up as the real one looks it up:
// what the real one would open, with its settings. It answers every request with 00 34 12 26.
class QvtLineSettings : public QvtCommand {
protected:
    static void SetUpTestSuite() {
        QvtCommand::SetUpTestSuite();
        recording_ = (scratch_->Path() / "recording.reg").string();
        ::setenv("QVT_REGISTRY", recording_.c_str(), 1);
        recordingRegistered_ =
            Register(QVT_DEVICE_MODULE) && RegisterInPortServicesPlace(QVT_TEST_PORT_MODULE);
    }
    void SetUp() override {
        QvtCommand::SetUp();
        ASSERT_TRUE(recordingRegistered_) << "the recording port service could not be registered";
    }

    static bool RegisterInPortServicesPlace(const char* module) {
        constexpr char kRecordingClass[] = "{B22CC305-E225-455C-9CDC-036B3ED211B0}";
        platform::RegistryKey progId, server;
        return progId.Create(platform::Hive::ClassesRoot, "Linewarden.Linewarden.1\\CLSID") &&
               progId.WriteString("", kRecordingClass) &&
               server.Create(platform::Hive::ClassesRoot,
                             std::string("CLSID\\") + kRecordingClass + "\\InprocServer32") &&
               server.WriteString("", module);
    }

    static inline std::string recording_;
    static inline bool recordingRegistered_ = false;

    testsupport::ScopedEnv recordingRegistry_{"QVT_REGISTRY", recording_.c_str()};
    const std::string seen_ = (work_.Path() / "seen").string();
    testsupport::ScopedEnv record_{"QVT_TEST_PORT_RECORD", seen_.c_str()};
};

TEST_F(QvtLineSettings, TheThinkAndLatenessBoundsGoAfterTheEndpointThePortServiceOpens) {
    const std::string ports = (work_.Path() / "ports").string();
    std::ofstream(ports, std::ios::binary) << "# the plant's lines\nCOM4 = /dev/qvt-file-line;lateness=300\n";
    testsupport::ScopedEnv portsFile("QVT_PORTS_FILE", ports.c_str());
    testsupport::ScopedEnv unmapped4("QVT_PORT_COM4", nullptr), unmapped12("QVT_PORT_COM12", nullptr);
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // before "read 1005"
        const char* com3;                   // QVT_PORT_COM3, null for none
        const char* seen;                   // the endpoint text when the line opened
    };
    const Case cases[] = {
        {"a device path behind COM8",
         {"-p", "/dev/qvt-test-line", "--think", "20", "--lateness", "1500"},
         nullptr,
         "/dev/qvt-test-line;think=20;lateness=1500"},
        {"a TCP endpoint",
         {"-p", "tcp://127.0.0.1:5020", "--think", "5"},
         nullptr,
         "tcp://127.0.0.1:5020;think=5"},
        {"the system's own device of COM3",
         {"-p", "COM3", "--lateness", "1500"},
         nullptr,
         "/dev/ttyS2;lateness=1500"},
        {"COM3 as the user maps it",
         {"-p", "COM3", "--think", "20"},
         "/dev/ttyUSB7",
         "/dev/ttyUSB7;think=20"},
        {"the mapping's own setting of the same name gives way",
         {"-p", "COM3", "--think", "20"},
         "/dev/ttyUSB7;think=5;lateness=300",
         "/dev/ttyUSB7;lateness=300;think=20"},
        {"COM4 as the ports file maps it",
         {"-p", "COM4", "--think", "0"},
         nullptr,
         "/dev/qvt-file-line;lateness=300;think=0"},
        {"COM12 behind COM8", {"-p", "COM12", "--think", "20"}, nullptr, "/dev/ttyS11;think=20"},
        {"the adapter's direction control and latency",
         {"-p", "/dev/ttyUSB3", "--rs485", "rts-after-send", "--rs485-before", "2", "--rs485-after", "15",
          "--low-latency", "off"},
         nullptr,
         "/dev/ttyUSB3;rs485=rts-after-send;rs485-before=2;rs485-after=15;low-latency=off"},
        {"a stable name with the mapping's direction control kept",
         {"-p", "COM3", "--low-latency", "on"},
         "/dev/serial/by-id/usb-QVT_Adapter_0042-if00-port0;rs485=rts-on-send",
         "/dev/serial/by-id/usb-QVT_Adapter_0042-if00-port0;rs485=rts-on-send;low-latency=on"},
        {"no settings given: the mapping as it is",
         {"-p", "COM3"},
         "/dev/ttyUSB7;think=5",
         "/dev/ttyUSB7;think=5"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv com3("QVT_PORT_COM3", c.com3);
        std::filesystem::remove(seen_);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"read", "1005", "--csv"});
        const Finished run = Qvt(arguments);
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_EQ(run.out, "number,kind,value,hex,outcome\n1005,word,4660,0x1234,\n") << c.name;
        EXPECT_EQ(testsupport::ReadFileBytes(seen_), std::string(c.seen) + "\n") << c.name;
    }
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

// In a device folder and kernel view of the test's own: each adapter beside its stable names, a USB
// adapter's latency timer where its driver shows one, the COM mapping that reaches it by a stable name and
// the options the mapping gives the line; an adapter that only a stable name leads to is listed too.
TEST_F(QvtCommand, PortsShowEachAdaptersStableNamesLatencyTimerAndOptions) {
    const testsupport::AdapterTree tree(work_.Path() / "tree");
    const std::string byId = tree.StableName("by-id", "usb-QVT_Adapter_0042-if00-port0", "ttyUSB0");
    const std::string byPath = tree.StableName("by-path", "pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0");
    const std::string other = tree.StableName("by-id", "usb-Other_Maker_7-if00-port0", "ttyUSB1");
    tree.UsbSerial("ttyUSB0", 16);
    tree.UsbSerial("ttyUSB1", -1);
    testsupport::ScopedEnv dev("QVT_DEV_ROOT", tree.Roots().dev.c_str());
    testsupport::ScopedEnv sys("QVT_SYSFS_ROOT", tree.Roots().sys.c_str());
    testsupport::ScopedEnv com5("QVT_PORT_COM5", (byId + ";rs485=rts-on-send;low-latency=off").c_str());
    const std::string ttyUSB0 = tree.Roots().dev + "/ttyUSB0", ttyUSB1 = tree.Roots().dev + "/ttyUSB1";

    const Finished csv = Qvt({"ports", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header;
    ASSERT_TRUE(std::getline(lines, header));
    EXPECT_EQ(header, "device,com,description,usb,maker,product,serial,latency,options,stable names");
    std::vector<std::string> ours;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(tree.Roots().dev, 0) == 0) ours.push_back(line);
    const std::vector<std::string> expected = {
        ttyUSB0 + ",COM5,,,,,,16 ms,rs485=rts-on-send;low-latency=off," + byId + " " + byPath,
        ttyUSB1 + ",,,,,,,,," + other,
    };
    EXPECT_EQ(ours, expected);

    const Finished json = Qvt({"ports", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::map<std::string, nlohmann::json> byDevice;
    for (const nlohmann::json& port : nlohmann::json::parse(json.out))
        byDevice[port["device"].get<std::string>()] = port;
    EXPECT_EQ(byDevice[ttyUSB0], nlohmann::json({{"device", ttyUSB0},
                                                 {"com", "COM5"},
                                                 {"latency", 16},
                                                 {"options", "rs485=rts-on-send;low-latency=off"},
                                                 {"stable names", {byId, byPath}}}));
    EXPECT_EQ(byDevice[ttyUSB1], nlohmann::json({{"device", ttyUSB1}, {"stable names", {other}}}));

    const Finished text = Qvt({"ports"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The text form's row, word by word: the columns left empty only pad it.
    std::vector<std::string> words;
    std::istringstream rows(text.out);
    for (std::string line; std::getline(rows, line);) {
        if (line.rfind(ttyUSB0 + " ", 0) != 0) continue;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    EXPECT_EQ(words, (std::vector<std::string>{ttyUSB0, "COM5", "16", "ms",
                                               "rs485=rts-on-send;low-latency=off", byId, byPath}))
        << text.out;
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
    EXPECT_EQ(run.out.rfind("number,kind,value,hex,outcome\n1000,word,0,0x0000,\n", 0), 0u) << run.out;
}

TEST_F(QvtCommand, TheHelpDocumentsTheExitCodes) {
    const Finished run = Qvt({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* line :
         {"  0    success", "  1    the drive refused", "  2    usage", "  3    a reply's check byte",
          "  4    no reply", "  5    the line was not opened", "  6    status --exit-code",
          "  130  interrupted", "diff exits 0 when the drive holds the set's values"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

TEST_F(QvtCommand, SimRunsTheVirtualDriveWithItsOwnOptions) {
    const Finished run = Qvt({"sim", "--help"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("usage: qvt-sim [options]"), std::string::npos) << run.out;
    const Finished wrong = Qvt({"sim", "--no-such-option"});
    EXPECT_EQ(wrong.exitCode, 2);
}

// ---- dump, restore, watch and config ----

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The frames qvt put on the line, from its --trace file: the request bytes of each "put" line.
std::vector<std::vector<int>> SentFrames(const std::filesystem::path& trace) {
    std::vector<std::vector<int>> frames;
    std::istringstream lines(testsupport::ReadFileBytes(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t put = line.find(" put ");
        if (put == std::string::npos) continue;
        std::istringstream bytes(line.substr(put + 5));
        std::vector<int> frame;
        for (std::string byte; bytes >> byte;)
            frame.push_back(std::stoi(byte, nullptr, 16));
        frames.push_back(frame);
    }
    return frames;
}

// The frames carry no drive address: whatever -a or --broadcast says, the same bytes go on the line and
// the drive answers them; the help says so, for users of buses where a wrong address means no reply.
TEST_F(QvtCommand, TheDriveAddressChangesNoFrame) {
    // 1005 (register 5), then 2000 (an indexed dword: entry select 0x9A, then its low and high words).
    const std::vector<std::vector<int>> expected = {{0x05, 0x00, 0x00, 0x05},
                                                    {0x9A, 0x00, 0x00, 0x9A},
                                                    {0x06, 0x00, 0x00, 0x06},
                                                    {0x07, 0x00, 0x00, 0x07}};
    const struct {
        const char* name;
        std::vector<std::string> options;
    } kCases[] = {{"none", {}},
                  {"a0", {"-a", "0"}},
                  {"a7", {"-a", "7"}},
                  {"a255", {"-a", "255"}},
                  {"broadcast", {"--broadcast"}},
                  {"a7-broadcast", {"-a", "7", "--broadcast"}}};
    for (const auto& c : kCases) {
        const std::filesystem::path trace = work_.Path() / (std::string(c.name) + ".trace");
        std::vector<std::string> arguments = {"-p", "sim", "--trace=" + trace.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"read", "1005", "2000", "--csv"});
        const Finished run = Qvt(arguments);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.out.find("1005,word,1285,0x0505"), std::string::npos) << c.name << ": " << run.out;
        EXPECT_EQ(SentFrames(trace), expected) << c.name;
    }
    const Finished help = Qvt({"--help"});
    for (const char* said :
         {"drive address, 0 to 255: kept by the object, no frame carries it",
          "The frames carry no drive address: -a and --broadcast are kept by the object and "
          "change no frame"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said << "\n" << help.out;
}

// A frame that changes the drive: a write command (0x80 and up) other than the entry select (0x9A), or an
// extended command on a register (0x7E with a write command byte).
bool Writes(const std::vector<int>& frame) {
    if (frame.empty()) return false;
    if (frame[0] >= 0x80) return frame[0] != 0x9A;
    return frame[0] == 0x7E && frame.size() > 1 && frame[1] >= 0x80;
}

class QvtParameterSet : public QvtCommand {
protected:
    void SetUp() override {
        QvtCommand::SetUp();
        std::string error;
        ASSERT_TRUE(drive_.Start(QVT_SIM_PROGRAM, Words(kDrive), line_, error)) << error;
    }
    std::string File(const char* name) const { return (work_.Path() / name).string(); }
    std::string Golden(const char* name) const {
        return testsupport::ReadFileBytes(std::filesystem::path(QVT_GOLDEN_DIR) / name);
    }

    testsupport::SimProcess drive_;
    std::string line_;
};

TEST_F(QvtParameterSet, RestorePutsAChangedDriveBackToItsDump) {
    Finished run = Qvt({"-p", line_, "dump", "-o", File("before.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The drive on a line of its own gives the set of the golden drive that qvt starts itself.
    const std::string before = testsupport::ReadFileBytes(File("before.json"));
    EXPECT_EQ(MaskTimes(before), Golden("dump.txt"));

    // A change for each step of the restore: whole registers (1104 and 1018 hold the bit fields 3110 to
    // 3116 and 3130 to 3136), an indexed value, the fields of entries 0 and 11, and the selection.
    run = Qvt({"-p", line_, "write", "1020=1", "1104=0", "1018=1", "1130=7", "2000=12345", "2001=3", "4106=2",
               "1026=3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // A dry run twice: the second sees the same differences, so the first wrote nothing; and the only
    // frames of the kind that write are the entry selects that reading the entries takes.
    for (int pass = 0; pass < 2; ++pass) {
        const std::string trace = File(pass == 0 ? "dry-run-1.trace" : "dry-run-2.trace");
        run = Qvt({"-p", line_, "--trace=" + trace, "restore", File("before.json"), "--dry-run"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, Golden("restore_dry_run.txt")) << "pass " << pass;
        const auto frames = SentFrames(trace);
        EXPECT_GT(frames.size(), 20u);
        for (const auto& frame : frames)
            EXPECT_FALSE(Writes(frame)) << "a dry run sent a write frame, command " << frame[0];
    }

    run = Qvt({"-p", line_, "restore", File("before.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Golden("restore.txt"));

    // A second dump finds what the first did, the selection included.
    run = Qvt({"-p", line_, "dump", "-o", File("after.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(MaskTimes(testsupport::ReadFileBytes(File("after.json"))), MaskTimes(before));
    run = Qvt({"-p", line_, "restore", File("before.json"), "--csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "number,in the drive,in the file,restored\n");
}

TEST_F(QvtParameterSet, ASetThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
    const std::string golden = Golden("dump.txt");
    const auto changed = [&golden](const std::string& from, const std::string& to) {
        std::string text = golden;
        const std::size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string line1020 = R"(    {"number":1020,"kind":"word","value":5140,"writable":true},)";
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"not JSON", "{\"format\": \"qvt-parameter-set\",", "not JSON: "},
        {"another format", changed("qvt-parameter-set", "some-other-set"),
         "not a parameter set: its format is 'some-other-set', not 'qvt-parameter-set'"},
        {"a later version", changed("\"version\": 1", "\"version\": 2"),
         "version 2 of the parameter-set format; this qvt reads version 1"},
        {"no variant", changed("\"variant\":\"QVT9\",", ""),
         "the parameter set does not name the drive's variant"},
        {"a number no read answers", changed("\"number\":1020,", "\"number\":1128,"),
         "1128 is not a readable parameter number"},
        {"a number twice", changed(line1020, line1020 + "\n" + line1020), "1020 is in the file twice"},
        {"a value too wide for a word", changed("\"value\":5140,", "\"value\":70000,"),
         "1020: 70000 is no value of a word"},
        {"a negative value", changed("\"value\":5140,", "\"value\":-1,"), "1020: -1 is no value of a word"},
        {"one past the largest word", changed("\"value\":5140,", "\"value\":65536,"),
         "1020: 65536 is no value of a word"},
        {"a value too wide for a 1-bit field",
         changed(R"({"number":2002,"kind":"word","value":1,)", R"({"number":2002,"kind":"word","value":3,)"),
         "2002: 3 does not fit 2002, a 1-bit field (0 to 1)"},
        {"a value too wide for a 2-bit field",
         changed(R"({"number":2001,"kind":"word","value":0,)",
                 R"({"number":2001,"kind":"word","value":200,)"),
         "2001: 200 does not fit 2001, a 2-bit field (0 to 3)"},
        {"nested 100,000 deep",
         R"({"format":"qvt-parameter-set","version":1,"drive":{"variant":"QVT9"},"parameters":[)" +
             [] {
                 std::string nested;
                 for (int i = 0; i < 100000; ++i)
                     nested += R"({"a":)";
                 return nested + "1" + std::string(100000, '}') + "]}";
             }(),
         "not a parameter set: its JSON nests deeper than 8 levels"},
        {"larger than any set", golden + std::string(2 * 1024 * 1024, ' '),
         " bytes; a parameter set holds at most 1048576"},
        {"the wrong kind", changed(R"({"number":2000,"kind":"dword")", R"({"number":2000,"kind":"word")"),
         "2000: a read of 2000 gives a dword, the file says 'word'"},
        {"a command marked writable",
         changed(R"({"number":1114,"kind":"word","value":0,"writable":false)",
                 R"({"number":1114,"kind":"word","value":0,"writable":true)"),
         "1114 is marked writable, but restore never writes it (the acknowledge command: 1 clears the "
         "drive's "
         "condition)"},
        {"a view marked writable",
         changed(R"({"number":3110,"kind":"word","value":0,"writable":false)",
                 R"({"number":3110,"kind":"word","value":0,"writable":true)"),
         "3110 is marked writable, but restore never writes it (a field of register 104: restored with "
         "1104)"},
        {"a read-only number marked writable",
         changed(R"({"number":3150,"kind":"dword","value":173041,"writable":false})",
                 R"({"number":3150,"kind":"dword","value":173041,"writable":true})"),
         "3150 is marked writable, but restore never writes it (it is read only)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.text, golden) << "the case changes nothing";
        std::ofstream(File("set.json"), std::ios::binary) << c.text;
        const std::string trace = File("refused.trace");
        const Finished run = Qvt({"-p", line_, "--trace=" + trace, "restore", File("set.json")});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err.rfind("qvt: restore " + File("set.json") + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; nothing was sent\n"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(trace)) << "the line was opened";
    }
}

TEST_F(QvtParameterSet, ASetOfAnotherVariantIsWrittenOnlyWhenForced) {
    std::string text = Golden("dump.txt");
    const std::string variant = "\"variant\":\"QVT9\"";
    text.replace(text.find(variant), variant.size(), "\"variant\":\"QVT5\"");
    // 1020 differs, so a forced restore has something to write.
    const std::string value = "{\"number\":1020,\"kind\":\"word\",\"value\":5140,";
    text.replace(text.find(value), value.size(), "{\"number\":1020,\"kind\":\"word\",\"value\":77,");
    std::ofstream(File("qvt5.json"), std::ios::binary) << text;

    const std::string trace = File("variant.trace");
    Finished run = Qvt({"-p", line_, "--trace=" + trace, "restore", File("qvt5.json")});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err,
              "qvt: restore " + File("qvt5.json") +
                  ": the set is of a QVT5 drive, this drive is a QVT9; nothing was written (--force writes "
                  "it all the same)\n");
    for (const auto& frame : SentFrames(trace))
        EXPECT_LT(frame[0], 0x80) << "a frame of a write went out, command " << frame[0];

    run = Qvt({"-p", line_, "restore", File("qvt5.json"), "--force", "--csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("writing the set of a QVT5 drive to a QVT9 (--force)"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "number,in the drive,in the file,restored\n1020,5140,77,\"written, read back\"\n");
    run = Qvt({"-p", line_, "read", "1020", "1026", "--csv"});
    EXPECT_EQ(run.out, "number,kind,value,hex,outcome\n1020,word,77,0x004D,\n1026,word,0,0x0000,\n");
}

TEST_F(QvtParameterSet, WatchStopsAtCtrlCBetweenPolls) {
    const Finished run =
        RunQvt({"-p", line_, "watch", "1000", "1005", "--interval", "50", "--json"}, work_.Path(), 600);
    EXPECT_EQ(run.exitCode, 130) << run.err;
    std::istringstream lines(run.out);
    int polls = 0;
    for (std::string line; std::getline(lines, line); ++polls)
        EXPECT_EQ(MaskTimes(line), R"({"time":"TIME","values":{"1000":0,"1005":1285}})");
    EXPECT_GE(polls, 3);
    EXPECT_LT(polls, 100);
}

TEST_F(QvtCommand, ConfigAsksOnTheTerminalAndPrintsTheConfString) {
    testsupport::ScopedEnv terminal("QVT_UI", "terminal");
    const struct {
        const char* name;
        const char* answers;
        const char* printed;
    } cases[] = {
        {"COM5 and 2500 ms, accepted", "5\n2500\ny\n", "conf string  Qvt:2500#COM:5,9600,E,8,1\n"},
        {"declined: as the line was opened", "COM2\n300\nn\n", "conf string  Qvt:1000#COM:8,9600,E,8,1\n"},
        {"no answers: cancelled", "", "conf string  Qvt:1000#COM:8,9600,E,8,1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answers = (work_.Path() / "answers").string();
        std::ofstream(answers, std::ios::binary) << c.answers;
        const Finished run = RunQvt({"-p", "sim", "config"}, work_.Path(), -1, answers);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.printed);
        EXPECT_NE(run.err.find("Qvt config\n  1 COM1\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Port [COM8]: "), std::string::npos) << run.err;
    }
}

TEST_F(QvtCommand, NumbersGoByTheirHexadecimalAndSignedFormsToo) {
    const Finished plain = Qvt({"-p", "sim", "read", "1005", "65000", "1000..1001", "--csv"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const Finished forms = Qvt({"-p", "sim", "read", "0x3ED", "-536", "0x3E8..0x3e9", "--csv"});
    EXPECT_EQ(forms.exitCode, 0) << forms.err;
    EXPECT_EQ(forms.out, plain.out);
    // The variant tag shows as its text where a person or a spreadsheet reads it.
    const Finished watched = Qvt({"-p", "sim", "watch", "-536", "--count", "1"});
    EXPECT_EQ(watched.exitCode, 0) << watched.err;
    EXPECT_EQ(MaskTimes(watched.out), "time,65000\nTIME,QVT9\n");
}

TEST_F(QvtCommand, AWriteThatFailsNamesTheAssignmentsItDidNotSend) {
    // The second write is refused: the third is not sent, and stderr says so.
    const std::string trace = (work_.Path() / "stopped.trace").string();
    Finished run = Qvt({"-p", "sim", "--sim-options", "--fault 2:refuse:4A", "--trace=" + trace, "write",
                        "1020=17", "1021=5", "1022=0x10", "--csv"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("qvt: write 1021=5: outcome 1: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("qvt: write: stopped; not sent: 1022=0x10\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "number,kind,written,read back\n1020,word,17,\n");
    EXPECT_EQ(SentFrames(trace).size(), 2u);
    // When none is written, the table form prints nothing at all rather than an empty line.
    run = Qvt({"-p", "sim", "--sim-options", "--fault 1:refuse:4A", "write", "1020=17", "1021=5"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("qvt: write: stopped; not sent: 1021=5\n"), std::string::npos) << run.err;
}

TEST_F(QvtCommand, StatusTellsAConditionByItsExitCodeWhenAsked) {
    const struct {
        const char* drive;
        std::vector<std::string> options;
        int exitCode;
    } cases[] = {
        {"--condition E3", {"--exit-code"}, 6},
        {"--condition E3", {}, 0},
        {"", {"--exit-code"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-p", "sim", "--sim-options", c.drive, "status"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Finished run = Qvt(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.drive << " " << c.options.size() << "\n" << run.err;
        EXPECT_NE(run.out.find("conditions"), std::string::npos) << run.out;
    }
}

TEST_F(QvtCommand, AVerifiedWriteComparesTheWholeWordItReadsBack) {
    // A drive that keeps only the low byte of register 22: -2 (0xFFFE) reads back as 0x00FE.
    std::uint16_t held = 0;
    testsupport::ScriptedTcpDrive drive([&held](const testsupport::DriveFrame& request) {
        if (request[0] == 0x80 + 22) held = static_cast<std::uint16_t>(request[1] | request[2] << 8);
        return std::optional(testsupport::ReplyFrame(0x00, held & 0x00FF));
    });
    ASSERT_NE(drive.Port(), 0);
    const Finished run = Qvt({"-p", drive.Endpoint(), "write", "--kind", "int", "1022=-2", "--verify"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("qvt: write 1022=-2: the drive reads back 254, not the value written\n"),
              std::string::npos)
        << run.err;
    const std::vector<testsupport::DriveFrame> sent = {{0x96, 0xFE, 0xFF, 0x97}, {0x16, 0x00, 0x00, 0x16}};
    EXPECT_EQ(drive.Requests(), sent);
}

TEST_F(QvtCommand, AWatchTellsAServerThatClosedTheConnectionAsSuch) {
    // Answers the first poll, closes the connection at the second, and answers the third once connected
    // anew.
    int requests = 0;
    testsupport::ScriptedTcpDrive drive([&requests](const testsupport::DriveFrame&) {
        return ++requests == 2 ? std::nullopt : std::optional(testsupport::ReplyFrame(0x00, 1285));
    });
    ASSERT_NE(drive.Port(), 0);
    const Finished run = Qvt({"-p", drive.Endpoint(), "watch", "1005", "--count", "3", "--interval", "10"});
    EXPECT_EQ(run.exitCode, 5) << run.err; // the line, not the drive
    EXPECT_EQ(run.err, "qvt: watch: read 1005: " + drive.Endpoint() + ": the connection closed\n");
    EXPECT_EQ(MaskTimes(run.out), "time,1005\nTIME,1285\nTIME,\nTIME,1285\n");
}

// The set a dump of the golden drive gives, with the values of the registers from 1020 on changed to
// 1, 2, 3 ...: a restore has that many to write, in ascending order.
std::string ChangedRegisters(std::string set, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string head = "{\"number\":" + std::to_string(1020 + i) + ",\"kind\":\"word\",\"value\":";
        const std::size_t at = set.find(head);
        if (at == std::string::npos) return {};
        const std::size_t end = set.find(',', at + head.size());
        set.replace(at + head.size(), end - at - head.size(), std::to_string(i + 1));
    }
    return set;
}

TEST_F(QvtParameterSet, ADumpThatDoesNotCompleteLeavesTheFileAsItWas) {
    const std::filesystem::path folder = work_.Path() / "sets";
    std::filesystem::create_directory(folder);
    const std::string file = (folder / "set.json").string();
    const std::string old = "the set of last week\n";
    const auto files = [&folder] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        int signal;   // sent once the partial file is there, 0 for none
        bool removed; // the partial file is gone
    } cases[] = {
        {"a drive that stops answering", {"-t", "100", "--sim-options", "--fault 40:no-reply"}, 4, 0, true},
        {"a reply with a bad check byte", {"--sim-options", "--fault 40:bad-check"}, 3, 0, true},
        {"interrupted", {"--sim-options", "--pace"}, 130, SIGINT, true},
        {"killed", {"--sim-options", "--pace"}, 128 + SIGKILL, SIGKILL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        std::ofstream(file, std::ios::binary) << old;
        std::vector<std::string> arguments = {"-p", "sim"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"dump", "-o", file});
        // The signal comes while the dump is under way: once its partial file is there.
        const auto started = [&files](const std::string&) { return files().size() > 1; };
        const Finished run = c.signal != 0
                                 ? RunQvt(arguments, work_.Path(), -1, "/dev/null", c.signal, started)
                                 : RunQvt(arguments, work_.Path());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(testsupport::ReadFileBytes(file), old);
        if (c.removed) {
            EXPECT_EQ(files(), std::vector<std::string>{"set.json"});
            EXPECT_NE(run.err.find("; " + file + " was left as it was\n"), std::string::npos) << run.err;
        }
    }
    // A dump that completes takes the old file's place, and leaves nothing else behind.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    std::ofstream(file, std::ios::binary) << old;
    const Finished run = Qvt({"-p", line_, "dump", "-o", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(MaskTimes(testsupport::ReadFileBytes(file)), Golden("dump.txt"));
    EXPECT_EQ(files(), std::vector<std::string>{"set.json"});
    // A link is followed: the file it names takes the new set, and the link stays a link. A pipe has
    // nothing to replace: it is written as it is.
    const std::string link = (folder / "latest.json").string();
    std::filesystem::create_symlink(file, link);
    std::ofstream(file, std::ios::binary) << old;
    Finished linked = Qvt({"-p", line_, "dump", "-o", link});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(MaskTimes(testsupport::ReadFileBytes(file)), Golden("dump.txt"));
    const std::string pipe = (folder / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] {
        std::ifstream in(pipe, std::ios::binary);
        piped.assign(std::istreambuf_iterator<char>(in), {});
    });
    const Finished throughPipe = Qvt({"-p", line_, "dump", "-o", pipe});
    // A reader still waiting (the pipe was never opened) is let go.
    if (const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    reader.join();
    EXPECT_EQ(throughPipe.exitCode, 0) << throughPipe.err;
    EXPECT_EQ(MaskTimes(piped), Golden("dump.txt"));
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);
}

TEST_F(QvtParameterSet, RestoreWritesAValueThatDiffersOnlyInItsHighByte) {
    std::ofstream(File("set.json"), std::ios::binary) << Golden("dump.txt");
    // 1020 holds 5140 (0x1414) in the set; the drive gets 0x1514.
    Finished run = Qvt({"-p", line_, "write", "1020=0x1514"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Qvt({"-p", line_, "restore", File("set.json"), "--csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "number,in the drive,in the file,restored\n1020,5396,5140,\"written, read back\"\n");
    run = Qvt({"-p", line_, "read", "1020", "--csv"});
    EXPECT_EQ(run.out, "number,kind,value,hex,outcome\n1020,word,5140,0x1414,\n");
}

TEST_F(QvtParameterSet, RestoreStopsWhereTheLineIsInDoubtAndWritesNothingAfter) {
    std::ofstream(File("set.json"), std::ios::binary) << ChangedRegisters(Golden("dump.txt"), 5);
    // A dry run on a drive of its own counts the frames of the comparison: they end with the selection put
    // back (a write and its read back). Then come the writes, each read back: 1020 and its read, 1021, ...
    std::size_t compared = 0;
    {
        testsupport::SimProcess counted;
        std::string line, error;
        ASSERT_TRUE(counted.Start(QVT_SIM_PROGRAM, Words(kDrive), line, error)) << error;
        const Finished dry =
            Qvt({"-p", line, "--trace=" + File("dry.trace"), "restore", File("set.json"), "--dry-run"});
        ASSERT_EQ(dry.exitCode, 0) << dry.err;
        compared = SentFrames(File("dry.trace")).size() - 2;
    }
    const std::size_t write1021 = compared + 3; // the frame's number, from 1
    const struct {
        const char* fault;
        int exitCode;
    } cases[] = {{"no-reply", 4}, {"bad-check", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        testsupport::SimProcess faulty;
        std::string line, error;
        std::vector<std::string> options = Words(kDrive);
        options.insert(options.end(), {"--fault", std::to_string(write1021) + ":" + c.fault});
        ASSERT_TRUE(faulty.Start(QVT_SIM_PROGRAM, options, line, error)) << error;
        const std::string trace = File("fault.trace");
        std::filesystem::remove(trace);
        const Finished run =
            Qvt({"-p", line, "-t", "200", "--trace=" + trace, "restore", File("set.json"), "--csv"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find("qvt: restore: write 1021=2: "), std::string::npos) << run.err;
        const auto frames = SentFrames(trace);
        ASSERT_GE(frames.size(), write1021);
        EXPECT_EQ(frames[write1021 - 3][0], 0x80 + 20) << "the write of 1020 is not where it was counted";
        EXPECT_EQ(frames[write1021 - 1][0], 0x80 + 21) << "the write of 1021 is not where it was counted";
        for (std::size_t i = write1021; i < frames.size(); ++i)
            EXPECT_FALSE(Writes(frames[i])) << "frame " << i + 1 << " writes, command " << frames[i][0];
        EXPECT_NE(run.out.find("\n1020,5140,1,\"written, read back\"\n1021,5397,2,outcome "),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\n1024,6168,5,not sent\n"), std::string::npos) << run.out;
    }
}

TEST_F(QvtParameterSet, RestoreKilledPartWayLeavesTheRowsOfWhatItWrote) {
    constexpr int kChanged = 60;
    std::ofstream(File("set.json"), std::ios::binary) << ChangedRegisters(Golden("dump.txt"), kChanged);
    testsupport::SimProcess paced;
    std::string line, error;
    std::vector<std::string> options = Words(kDrive);
    options.push_back("--pace");
    ASSERT_TRUE(paced.Start(QVT_SIM_PROGRAM, options, line, error)) << error;
    // Killed as soon as the third write's row is out.
    const auto rows = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n') - 1; };
    const Finished run = RunQvt({"-p", line, "restore", File("set.json")}, work_.Path(), -1, "/dev/null",
                                SIGKILL, [&rows](const std::string& out) { return rows(out) >= 3; });
    EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
    ASSERT_EQ(run.out.rfind("number  in the drive  in the file  restored\n", 0), 0u) << run.out;
    EXPECT_GE(rows(run.out), 3);
    EXPECT_LT(rows(run.out), kChanged) << run.out;
    // Each row printed is a write done: the drive holds the file's value. The kill may cut the last row.
    // The killed process's last request may still be answered: the line is left to fall quiet first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::istringstream lines(run.out.substr(0, run.out.rfind('\n') + 1));
    std::string header;
    std::getline(lines, header);
    for (std::string row; std::getline(lines, row);) {
        const std::vector<std::string> cells = Words(row);
        ASSERT_EQ(cells.size(), 6u) << row;
        EXPECT_EQ(cells[3] + " " + cells[4] + " " + cells[5], "written, read back") << row;
        const Finished held = Qvt({"-p", line, "read", cells[0], "--csv"});
        EXPECT_NE(held.out.find("\n" + cells[0] + ",word," + cells[2] + ","), std::string::npos) << held.out;
    }
}
// The golden drive's set with only the numbers given, each value as changes gives it (number to text).
std::string Subset(const std::string& set, const std::vector<int>& numbers,
                   const std::map<int, std::string>& changes = {}) {
    std::istringstream lines(set);
    std::string head, kept;
    for (std::string line; std::getline(lines, line);) {
        head += line + "\n";
        if (line == "  \"parameters\": [") break;
    }
    for (std::string line; std::getline(lines, line);) {
        for (int number : numbers) {
            const std::string start = "    {\"number\":" + std::to_string(number) + ",";
            if (line.rfind(start, 0) != 0) continue;
            if (line.back() == ',') line.pop_back();
            if (const auto change = changes.find(number); change != changes.end()) {
                const std::regex value(R"("value":\d+)");
                line = std::regex_replace(line, value, "\"value\":" + change->second);
            }
            kept += (kept.empty() ? "" : ",\n") + line;
        }
    }
    return head + kept + "\n  ]\n}\n";
}

TEST_F(QvtParameterSet, DiffReadsOnlyTheSetsNumbersAndPrintsWhatDiffers) {
    std::ofstream(File("small.json"), std::ios::binary) << Subset(Golden("dump.txt"), {1005, 1020, 2001});
    // The index register before the entry read moves it, the set's three numbers (2001 behind its entry
    // select), and the selection put back and read back: nothing else is read, nothing else written.
    const std::vector<std::vector<int>> expected = {{0x1A, 0x00, 0x00, 0x1A}, {0x05, 0x00, 0x00, 0x05},
                                                    {0x14, 0x00, 0x00, 0x14}, {0x9A, 0x00, 0x00, 0x9A},
                                                    {0x08, 0x00, 0x00, 0x08}, {0x9A, 0x00, 0x00, 0x9A},
                                                    {0x1A, 0x00, 0x00, 0x1A}};
    Finished run = Qvt({"-p", line_, "--trace=" + File("equal.trace"), "diff", File("small.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SentFrames(File("equal.trace")), expected);

    run = Qvt({"-p", line_, "write", "1020=1", "2001=3", "1130=7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Qvt({"-p", line_, "diff", File("small.json")});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "number  in the drive  in the file\n"
                       "  1020             1         5140\n"
                       "  2001             3            0\n");
    run = Qvt({"-p", line_, "diff", File("small.json"), "--csv"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "number,in the drive,in the file\n1020,1,5140\n2001,3,0\n");
    run = Qvt({"-p", line_, "diff", File("small.json"), "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out),
              nlohmann::json::parse(R"([{"number": 1020, "in the drive": 1, "in the file": 5140},
                                        {"number": 2001, "in the drive": 3, "in the file": 0}])"));

    // A whole dump, its refused 1126 and the selection among it, equals the drive it was taken from.
    run = Qvt({"-p", line_, "dump", "-o", File("now.json")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = Qvt({"-p", line_, "diff", File("now.json"), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[]\n");
}

TEST_F(QvtParameterSet, DiffReportsAReadThatFailsAsSuchAndNotAsADifference) {
    // 1005 differs; the read of 1020, the second frame, fails.
    std::ofstream(File("set.json"), std::ios::binary)
        << Subset(Golden("dump.txt"), {1005, 1020, 1021}, {{1005, "1"}});
    const struct {
        const char* fault;
        int exitCode;
        const char* message;
        bool readsOn; // the reads after a refused one go on; a line in doubt ends the diff
    } cases[] = {
        {"refuse:46", 1, "qvt: diff: read 1020: outcome 1: The drive refused", true},
        {"bad-check", 3, "qvt: diff: read 1020: outcome 3: ", false},
        {"no-reply", 4, "qvt: diff: read 1020: outcome 111: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        testsupport::SimProcess faulty;
        std::string line, error;
        std::vector<std::string> options = Words(kDrive);
        options.insert(options.end(), {"--fault", std::string("2:") + c.fault});
        ASSERT_TRUE(faulty.Start(QVT_SIM_PROGRAM, options, line, error)) << error;
        const std::string trace = File("fault.trace");
        std::filesystem::remove(trace);
        const Finished run =
            Qvt({"-p", line, "-t", "200", "--trace=" + trace, "diff", File("set.json"), "--csv"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "number,in the drive,in the file\n1005,1285,1\n");
        EXPECT_EQ(SentFrames(trace).size(), c.readsOn ? 3u : 2u);
    }
}

TEST_F(QvtCommand, DiffOfTwoSetsOpensNoLine) {
    const std::string golden = testsupport::ReadFileBytes(std::filesystem::path(QVT_GOLDEN_DIR) / "dump.txt");
    const std::string first = (work_.Path() / "first.json").string();
    const std::string second = (work_.Path() / "second.json").string();
    std::ofstream(first, std::ios::binary) << Subset(golden, {1005, 1020, 1126, 2000});
    // 1005 left out, 1020 changed, 1126 read where the first set has it refused.
    std::string changed = Subset(golden, {1020, 1126, 2000}, {{1020, "7"}});
    changed =
        std::regex_replace(changed, std::regex(R"("writable":false,"note":"[^"]*","refused":\{[^}]*\})"),
                           R"("kind":"word","value":9,"writable":false)");
    std::ofstream(second, std::ios::binary) << changed;

    Finished run = Qvt({"-p", "/dev/qvt-no-such-line", "diff", first, first});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    run = Qvt({"-p", "/dev/qvt-no-such-line", "diff", first, second});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string refused =
        "refused: outcome 1: The drive refused the request or the request could not be made";
    // The refusal's text is the widest cell of its column, which is right-aligned.
    const auto right = [&refused](const std::string& text) {
        return std::string(refused.size() - text.size(), ' ') + text;
    };
    EXPECT_EQ(run.out, "number  " + right("in the first file") + "  in the second file\n" + "  1005  " +
                           right("1285") + "      not in the set\n" + "  1020  " + right("5140") +
                           "                   7\n" + "  1126  " + refused + "                   9\n");
    // The same numbers of another variant's drive: no row, but not the same set either.
    const std::string other = (work_.Path() / "other.json").string();
    std::ofstream(other, std::ios::binary)
        << std::regex_replace(Subset(golden, {1005, 1020, 1126, 2000}), std::regex("QVT9"), "QVT5");
    run = Qvt({"-p", "/dev/qvt-no-such-line", "diff", first, other});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qvt: diff: " + first + " is the set of a QVT9 drive, " + other + " of a QVT5\n");
    run = Qvt({"-p", "/dev/qvt-no-such-line", "diff", first, second, "--json"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::parse(R"([
        {"number": 1005, "in the first file": 1285},
        {"number": 1020, "in the first file": 5140, "in the second file": 7},
        {"number": 1126, "in the first file": {"refused": {"code": 1, "text":
            "The drive refused the request or the request could not be made"}}, "in the second file": 9}])"));
}

// What describe and list tell of where a field sits is the engine's own layout: the bit fields of the
// single registers, and the entry fields 1 to 6 in register 8.
TEST_F(QvtCommand, ListTellsEachFieldWhereTheEngineKeepsIt) {
    const Finished run = Qvt({"-p", "/dev/qvt-no-such-line", "list", "2000-3200", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json rows = nlohmann::json::parse(run.out);
    std::map<int, nlohmann::json> byNumber;
    for (const auto& row : rows)
        byNumber[row["number"].get<int>()] = row;
    for (const qvt::RegisterField& field : qvt::kRegisterFields) {
        SCOPED_TRACE(field.number);
        ASSERT_EQ(byNumber.count(field.number), 1u);
        const nlohmann::json& row = byNumber[field.number];
        EXPECT_EQ(row["role"], "bit field");
        EXPECT_EQ(row["registers"], nlohmann::json::array({field.reg}));
        EXPECT_EQ(row["first bit"], field.bits.shift + (field.bits.byte == qvt::DataByte::High ? 8 : 0));
        EXPECT_EQ(row["bits"], field.bits.width);
        EXPECT_EQ(row["kind"], field.readType == TD_BYTE ? "byte" : "word");
    }
    for (int entry : {0, 3, 9}) {
        for (int field = 1; field <= qvt::kEntryLastField; ++field) {
            const int number = 2000 + 100 * entry + field;
            SCOPED_TRACE(number);
            ASSERT_EQ(byNumber.count(number), 1u);
            const qvt::BitField& bits = qvt::kEntryBitFields[field - 1];
            EXPECT_EQ(byNumber[number]["first bit"], bits.shift + (bits.byte == qvt::DataByte::High ? 8 : 0));
            EXPECT_EQ(byNumber[number]["bits"], bits.width);
            EXPECT_EQ(byNumber[number]["entry"], entry);
            EXPECT_EQ(byNumber[number]["field"], field);
        }
        EXPECT_EQ(byNumber.count(2000 + 100 * entry + qvt::kEntryLastField + 1), 0u);
    }
    // And nothing between them: entries 0 to 9 of seven fields, entry 10 of one (3000), the register
    // fields, the counter 3150 and the mode 3151.
    EXPECT_EQ(rows.size(), 10 * 7 + 1 + std::size(qvt::kRegisterFields) + 2);
}
} // namespace
