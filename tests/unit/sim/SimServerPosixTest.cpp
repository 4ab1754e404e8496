// qvt-sim as a host meets it: started as a program, found through the first line it prints, spoken to
// through the pseudo-terminal's slave or a TCP connection, and stopped by a signal or the end of its
// standard input. Every wait is bounded, so a broken server fails the test instead of hanging it.
#include "SimTestFrames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::chrono::seconds kPatience{10};

// Waits until fd is readable or the deadline has passed.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Reads exactly count bytes, or what came before the patience ran out.
std::vector<std::uint8_t> ReadBytes(int fd, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count && WaitReadable(fd, deadline)) {
        std::uint8_t buffer[16];
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

void WriteAll(int fd, std::vector<std::uint8_t> bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string Exchange(int fd, std::vector<std::uint8_t> request) {
    WriteAll(fd, request);
    return simtest::Hex(ReadBytes(fd, 4));
}

class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QVT_SIM_PROGRAM);
        arguments.push_back("--exit-on-stdin-eof");
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        stdin_ = input[1];
        stdout_ = output[0];
    }
    ~SimProcess() {
        if (pid_ > 0 && Stop(0) < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }

    bool Started() const { return pid_ > 0; }

    std::string FirstLine() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::string line;
        char c = 0;
        while (WaitReadable(stdout_, deadline) && read(stdout_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    // Stops the server with the signal, or with the end of its input for 0; gives its exit status, or -1
    // when it did not end in time or not by exiting.
    int Stop(int signal) {
        if (signal != 0) kill(pid_, signal);
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            poll(nullptr, 0, 10);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

int OpenSerial(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

int ConnectLocal(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(SimServerPosix, ServesOnAPseudoTerminalThroughItsLinkAcrossReopens) {
    testsupport::ScratchDir dir;
    const std::string link = (dir.Path() / "drive").string();
    // A wide frame gap: a loaded machine may pause between the two pieces below.
    SimProcess sim({"--link", link, "--frame-gap", "5000"});
    ASSERT_TRUE(sim.Started());
    const std::string slave = sim.FirstLine();
    ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), slave);

    int fd = OpenSerial(link);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, {0x85, 0x34, 0x12, 0xA3}), "00 34 12 26");
    // A request in two pieces, and one with a wrong check byte.
    WriteAll(fd, {0x05, 0x00});
    EXPECT_EQ(Exchange(fd, {0x00, 0x05}), "00 34 12 26");
    EXPECT_EQ(Exchange(fd, {0x05, 0x00, 0x00, 0x04}), "47 00 00 47");
    close(fd);

    // The host lets go of the line and takes it again: same drive, same state.
    fd = OpenSerial(slave);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, {0x05, 0x00, 0x00, 0x05}), "00 34 12 26");
    close(fd);

    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link outlived the server";
}

TEST(SimServerPosix, ServesOneTcpClientAfterAnotherWithItsFaultPlan) {
    SimProcess sim({"--tcp", "0", "--fault", "2:busy:1", "--variant", "a"});
    ASSERT_TRUE(sim.Started());
    const std::string port = sim.FirstLine();
    ASSERT_FALSE(port.empty());

    int fd = ConnectLocal(std::stoi(port));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, {0x0A, 0x00, 0x00, 0x0A}), "00 01 00 01");
    EXPECT_EQ(Exchange(fd, {0x85, 0x34, 0x12, 0xA3}), "41 00 00 41");
    EXPECT_EQ(Exchange(fd, {0x85, 0x34, 0x12, 0xA3}), "00 34 12 26");
    close(fd);

    fd = ConnectLocal(std::stoi(port));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, {0x05, 0x00, 0x00, 0x05}), "00 34 12 26");
    close(fd);

    EXPECT_EQ(sim.Stop(0), 0);
}

// The byte log, as written when the server stopped.
struct LoggedCharacter {
    bool toHost;
    long long due, done; // microseconds
    std::uint8_t character;
};

std::vector<LoggedCharacter> ReadByteLog(const std::filesystem::path& path) {
    std::vector<LoggedCharacter> logged;
    std::istringstream lines(testsupport::ReadFileBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string direction;
        LoggedCharacter entry{};
        unsigned character = 0;
        fields >> direction >> entry.due >> entry.done >> std::hex >> character;
        entry.toHost = direction == "out";
        entry.character = static_cast<std::uint8_t>(character);
        logged.push_back(entry);
    }
    return logged;
}

std::vector<LoggedCharacter> ToHost(const std::vector<LoggedCharacter>& logged) {
    std::vector<LoggedCharacter> sent;
    for (const LoggedCharacter& entry : logged)
        if (entry.toHost) sent.push_back(entry);
    return sent;
}

constexpr double kCharacterUs = 1145.833;

// Two requests written at once, the first one's reply late: the second waits on the line and is answered
// the think time after the late reply's last character. The times compared are the ones the server
// worked out, which no load on the machine shifts.
TEST(SimServerPosix, AnswersTheRequestQueuedBehindALateReplyAfterTheThinkTime) {
    testsupport::ScratchDir dir;
    const auto log = dir.Path() / "bytes.log";
    SimProcess sim({"--pace", "--think", "20", "--fault", "1:late:300", "--byte-log", log.string()});
    ASSERT_TRUE(sim.Started());
    const int fd = OpenSerial(sim.FirstLine());
    ASSERT_GE(fd, 0);
    WriteAll(fd, {0x05, 0x00, 0x00, 0x05, 0x85, 0x34, 0x12, 0xA3});
    EXPECT_EQ(simtest::Hex(ReadBytes(fd, 8)), "00 05 05 00 00 34 12 26");
    close(fd);
    ASSERT_EQ(sim.Stop(0), 0);

    const std::vector<LoggedCharacter> logged = ReadByteLog(log);
    const std::vector<LoggedCharacter> sent = ToHost(logged);
    ASSERT_EQ(sent.size(), 8u);
    ASSERT_EQ(logged.size(), 16u);
    // The first request came in whole with its fourth character; its reply 300 ms late.
    const long long late = sent[0].due - logged[3].due;
    EXPECT_GE(late, 300'000);
    EXPECT_LE(late, 300'000 + static_cast<long long>(kCharacterUs) + 1);
    const long long gap = sent[4].due - sent[3].due;
    EXPECT_GE(gap, static_cast<long long>(20'000 + kCharacterUs));
    EXPECT_LE(gap, static_cast<long long>(20'000 + kCharacterUs) + 1);
}

// The same two requests to a drive that ignores what comes in while it is busy: the second one, which
// would have written the register, is dropped; the register still reads as it was.
TEST(SimServerPosix, ABusyDriveThatIgnoresDropsTheRequestBehindALateReply) {
    SimProcess sim({"--pace", "--busy-ignore", "--fault", "1:late:200"});
    ASSERT_TRUE(sim.Started());
    const int fd = OpenSerial(sim.FirstLine());
    ASSERT_GE(fd, 0);
    WriteAll(fd, {0x05, 0x00, 0x00, 0x05, 0x85, 0x34, 0x12, 0xA3});
    EXPECT_EQ(simtest::Hex(ReadBytes(fd, 4)), "00 05 05 00");
    EXPECT_EQ(Exchange(fd, {0x05, 0x00, 0x00, 0x05}), "00 05 05 00");
    close(fd);
    EXPECT_EQ(sim.Stop(0), 0);
}

// One exchange on each adapter model: the gaps between the reply's characters as the server handed them
// over, and how long after the request came in the first one went.
TEST(SimServerPosix, HandsTheReplyOnAsTheAdapterWould) {
    const struct {
        const char* delivery;
        double firstFrom, firstTo; // character times from the request's end to the first hand-over
    } cases[] = {
        // A character time to cross, less the pseudo-terminal's own delivery (at most one).
        {"byte", 0, 1},
        // Its own four and four of silence, less that delivery.
        {"fifo", 7, 8},
        // At the timer's next tick: within 16 ms of the last character's end.
        {"usb:16", 0, 1 + 16'000 / kCharacterUs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delivery);
        testsupport::ScratchDir dir;
        const auto log = dir.Path() / "bytes.log";
        SimProcess sim({"--pace", "--delivery", c.delivery, "--byte-log", log.string()});
        ASSERT_TRUE(sim.Started());
        const int fd = OpenSerial(sim.FirstLine());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Exchange(fd, {0x05, 0x00, 0x00, 0x05}), "00 05 05 00");
        close(fd);
        ASSERT_EQ(sim.Stop(0), 0);

        const std::vector<LoggedCharacter> logged = ReadByteLog(log);
        const std::vector<LoggedCharacter> sent = ToHost(logged);
        ASSERT_EQ(logged.size(), 8u);
        ASSERT_EQ(sent.size(), 4u);
        const double first = static_cast<double>(sent[0].due - logged[3].due) / kCharacterUs;
        EXPECT_GE(first, c.firstFrom - 0.001);
        EXPECT_LE(first, c.firstTo + 0.001);
        for (std::size_t i = 1; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            const long long gap = sent[i].due - sent[i - 1].due;
            if (std::string(c.delivery) == "byte") {
                EXPECT_NEAR(static_cast<double>(gap), kCharacterUs, 1);
            } else if (std::string(c.delivery) == "fifo") {
                EXPECT_EQ(gap, 0);
            } else {
                // One batch, or two at neighbouring ticks when the reply ends across one.
                EXPECT_TRUE(gap == 0 || std::llabs(gap - 16'000) <= 1) << gap;
            }
        }
    }
}

// A drive that thinks for 3 ms never lets a UART's FIFO fall silent for its four character times between
// a late reply and the one queued behind it: the host gets both in one piece.
TEST(SimServerPosix, AFifoHandsALateReplyAndTheOneQueuedBehindItOnTogether) {
    testsupport::ScratchDir dir;
    const auto log = dir.Path() / "bytes.log";
    SimProcess sim({"--pace", "--think", "3", "--delivery", "fifo", "--fault", "1:late:200", "--byte-log",
                    log.string()});
    ASSERT_TRUE(sim.Started());
    const int fd = OpenSerial(sim.FirstLine());
    ASSERT_GE(fd, 0);
    WriteAll(fd, {0x05, 0x00, 0x00, 0x05, 0x85, 0x34, 0x12, 0xA3});
    EXPECT_EQ(simtest::Hex(ReadBytes(fd, 8)), "00 05 05 00 00 34 12 26");
    close(fd);
    ASSERT_EQ(sim.Stop(0), 0);

    const std::vector<LoggedCharacter> sent = ToHost(ReadByteLog(log));
    ASSERT_EQ(sent.size(), 8u);
    for (const LoggedCharacter& character : sent)
        EXPECT_EQ(character.due, sent[0].due);
}

TEST(SimServerPosix, RefusesBadOptionsBeforeServing) {
    SimProcess sim({"--variant", "7"});
    ASSERT_TRUE(sim.Started());
    EXPECT_EQ(sim.FirstLine(), "");
    EXPECT_EQ(sim.Stop(0), 2);
}

} // namespace
