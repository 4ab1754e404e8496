// The port service on a pseudo-terminal made by the test: the test plays the drive on the master side.
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "portservice/FrameTrace.h"
#include "portservice/PortService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using portservice::PortService;
using Bytes = std::vector<std::uint8_t>;

constexpr char16_t kCom3[] = u"COM:3,9600,E,8,1";

class PseudoTerminalLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slavePath_ = name;
        mapping_.emplace("QVT_PORT_COM3", slavePath_.c_str());
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    static HRESULT OpenCom3(PortService& service) { return service.Open(platform::AsOleText(kCom3)); }

    // What the service sent, waiting at most 2 s for it.
    Bytes ReadFromMaster(std::size_t count) {
        Bytes bytes;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (bytes.size() < count && std::chrono::steady_clock::now() < giveUp) {
            pollfd watched{master_, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0) continue;
            std::uint8_t buffer[256];
            const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    void WriteToMaster(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The pseudo-terminal hands bytes from the master to the slave's queue a little later: wait, at most
    // 2 s, until count bytes are waiting to be read on the line.
    void AwaitQueued(int count) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int queued = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
            ASSERT_EQ(::ioctl(slave_, FIONREAD, &queued), 0);
            if (queued >= count) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "only " << queued << " of " << count << " bytes reached the line";
    }

    // Eight exchanges answered at once: the drive's usual reply time, learnt.
    void LearnAnImmediateReplyTime(PortService& service) {
        BYTE reply[4] = {};
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(service.Put(kReadRequest, 4), S_OK);
            WriteToMaster({0x00, static_cast<std::uint8_t>(i), 0x00, static_cast<std::uint8_t>(i)});
            ASSERT_EQ(service.GetFrame(reply, 4, 2000), S_OK);
            ReadFromMaster(4);
        }
    }

    // Requests whose receive sees nothing at all.
    void LeaveUnanswered(PortService& service, int requests) {
        BYTE reply[4] = {};
        for (int i = 0; i < requests; ++i) {
            ASSERT_EQ(service.Reset(), S_OK);
            ASSERT_EQ(service.Put(kReadRequest, 4), S_OK);
            ASSERT_EQ(service.GetFrame(reply, 4, 5), PortService::kTimeout);
        }
    }

    static constexpr BYTE kReadRequest[4] = {0x05, 0x00, 0x00, 0x05};

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::optional<testsupport::ScopedEnv> mapping_;
};

TEST_F(PseudoTerminalLine, PutHandsTheExactBytesToTheLine) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    const Bytes frames[] = {
        {0x05, 0x00, 0x00, 0x05},
        {0xFF, 0x34, 0x12, 0xD9},
        {0x7E, 0x7F, 0x10, 0x11},
        {0x0A, 0x0D, 0x11, 0x13}, // line end and flow control characters travel as data
        {0x00},
    };
    for (const Bytes& frame : frames) {
        SCOPED_TRACE(static_cast<int>(frame[0]));
        ASSERT_EQ(service.Put(frame.data(), static_cast<ULONG>(frame.size())), S_OK);
        EXPECT_EQ(ReadFromMaster(frame.size()), frame);
    }
    Bytes block(300);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(service.Put(block.data(), static_cast<ULONG>(block.size())), S_OK);
    EXPECT_EQ(ReadFromMaster(block.size()), block);
}

TEST_F(PseudoTerminalLine, OpenSetsARawLineWithTheDrivesCharacterFormat) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    termios settings{};
    ASSERT_EQ(::tcgetattr(slave_, &settings), 0);
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (CSTOPB | CRTSCTS | PARODD), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    // Even parity (PARENB) is asked for, but a pseudo-terminal does not keep it: that must not fail Open.
}

TEST_F(PseudoTerminalLine, GetTakesExactlyCountBytesAndLeavesTheNextFrameWaiting) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    WriteToMaster({0x00, 0x34, 0x12, 0x26, 0xE3, 0x01, 0x00, 0xE2});
    BYTE reply[4] = {};
    ASSERT_EQ(service.Get(reply, 4, 2000), S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x34, 0x12, 0x26}));
    BYTE first = 0;
    ASSERT_EQ(service.Get(&first, 1, 2000), S_OK);
    EXPECT_EQ(first, 0xE3);
    BYTE rest[3] = {};
    ASSERT_EQ(service.Get(rest, 3, 2000), S_OK);
    EXPECT_EQ(Bytes(rest, rest + 3), (Bytes{0x01, 0x00, 0xE2}));
}

TEST_F(PseudoTerminalLine, GetJoinsAFrameThatArrivesInPieces) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    std::thread drive([this] {
        WriteToMaster({0x00, 0x34});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        WriteToMaster({0x12});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        WriteToMaster({0x26});
    });
    BYTE reply[4] = {};
    const HRESULT result = service.Get(reply, 4, 5000);
    drive.join();
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x34, 0x12, 0x26}));
}

TEST_F(PseudoTerminalLine, GetFailsWhenTheFrameIsMissingOrIncompleteAndKeepsWhatCame) {
    struct Case {
        const char* name;
        Bytes sent;
        Bytes buffer;
    };
    const Case cases[] = {
        {"nothing", {}, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"one byte", {0x00}, {0x00, 0xAA, 0xAA, 0xAA}},
        {"three bytes", {0x00, 0x34, 0x12}, {0x00, 0x34, 0x12, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortService service;
        ASSERT_EQ(OpenCom3(service), S_OK);
        if (!c.sent.empty()) {
            WriteToMaster(c.sent);
            AwaitQueued(static_cast<int>(c.sent.size()));
        }
        BYTE reply[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(service.Get(reply, 4, 20), PortService::kTimeout);
        EXPECT_EQ(Bytes(reply, reply + 4), c.buffer);
    }
}

TEST_F(PseudoTerminalLine, GetReportsAHungUpLineAsAFailedLineNotAsATimeout) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    ::close(master_);
    master_ = -1;
    BYTE reply[4] = {};
    EXPECT_EQ(service.Get(reply, 4, 1000), PortService::kLineFailed);
}

TEST_F(PseudoTerminalLine, PutReportsAWriteToAHungUpLineAsAFailedLine) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    ::close(master_);
    master_ = -1;
    const BYTE request[4] = {0x05, 0x00, 0x00, 0x05};
    EXPECT_EQ(service.Put(request, 4), PortService::kLineFailed);
}

// A device that goes away (a USB adapter unplugged) fails the line; once the same path names a device
// again, the next operation opens it.
TEST_F(PseudoTerminalLine, ADeviceThatCameBackUnderItsPathIsOpenedAgainAtTheNextOperation) {
    testsupport::ScratchDir scratch;
    const auto link = scratch.Path() / "ttyUSB0";
    std::filesystem::create_symlink(slavePath_, link);
    testsupport::ScopedEnv mapping("QVT_PORT_COM3", link.string().c_str());
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    ::close(master_);
    master_ = -1;
    ::close(slave_);
    slave_ = -1;
    BYTE reply[4] = {};
    EXPECT_EQ(service.GetFrame(reply, 4, 1000), PortService::kLineFailed);
    std::filesystem::remove(link);
    EXPECT_EQ(service.Reset(), PortService::kLineFailed) << "nothing under the path";

    char name[256] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    std::filesystem::create_symlink(name, link);
    ASSERT_EQ(service.Reset(), S_OK);
    const BYTE request[4] = {0x05, 0x00, 0x00, 0x05};
    ASSERT_EQ(service.Put(request, 4), S_OK);
    EXPECT_EQ(ReadFromMaster(4), Bytes(request, request + 4));
    WriteToMaster({0x00, 0x05, 0x05, 0x00});
    ASSERT_EQ(service.GetFrame(reply, 4, 2000), S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x05, 0x05, 0x00}));
}

TEST_F(PseudoTerminalLine, ResetDiscardsInputThatIsWaiting) {
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    WriteToMaster({0x41, 0x00, 0x00, 0x41, 0x99});
    AwaitQueued(5);
    ASSERT_EQ(service.Reset(), S_OK);
    WriteToMaster({0x00, 0x07, 0x00, 0x07});
    BYTE reply[4] = {};
    ASSERT_EQ(service.Get(reply, 4, 2000), S_OK);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x07, 0x00, 0x07}));
}

// A reply that comes after its receive gave up must never be taken for the answer to a later request. The
// drive answers in order, so a late reply comes before ours; each row leaves requests unanswered, then
// plays what arrives after the next request (each frame so many milliseconds after the one before), and
// says what that receive must give. After each, an exchange answered at once is taken again.
TEST_F(PseudoTerminalLine, ALateReplyIsNeverTakenForTheAnswerToALaterRequest) {
    struct Arrival {
        int afterMs;
        Bytes frame;
    };
    const Bytes late{0x00, 0x11, 0x11, 0x00}, ours{0x00, 0x22, 0x00, 0x22};
    const struct {
        const char* name;
        int unanswered;
        std::vector<Arrival> arriving;
        HRESULT result;
        Bytes taken; // the frame given, when one is
    } cases[] = {
        // Later than the drive ever answers: another request's late reply, while ours was never heard or
        // comes after it; the line cannot tell.
        {"a lone frame, not at the usual time", 1, {{40, late}}, PORT_E_UNSURE, {}},
        // Late by about one timeout it comes at the very time the drive answers, ours behind it in the
        // drive's queue.
        {"a late reply at the usual time, ours behind it", 1, {{0, late}, {40, ours}}, S_OK, ours},
        // Had it been the late reply, ours would have followed within the think time: it is ours, and the
        // drive never heard the requests before.
        {"a lone frame at the usual time, nothing behind it", 1, {{0, ours}}, S_OK, ours},
        {"a lone frame at the usual time after two unanswered", 2, {{0, ours}}, S_OK, ours},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        PortService service;
        ASSERT_EQ(OpenCom3(service), S_OK);
        LearnAnImmediateReplyTime(service);
        LeaveUnanswered(service, item.unanswered);

        ASSERT_EQ(service.Reset(), S_OK);
        ASSERT_EQ(service.Put(kReadRequest, 4), S_OK);
        // A frame at the usual time is written as the learnt replies were, at once, so that a slow
        // machine delays it no more than it delayed them.
        std::size_t next = 0;
        if (item.arriving.front().afterMs == 0) WriteToMaster(item.arriving[next++].frame);
        std::thread drive([this, &item, next] {
            for (std::size_t i = next; i < item.arriving.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(item.arriving[i].afterMs));
                WriteToMaster(item.arriving[i].frame);
            }
        });
        BYTE reply[4] = {};
        const HRESULT result = service.GetFrame(reply, 4, 300);
        drive.join();
        EXPECT_EQ(result, item.result);
        if (item.result == S_OK) {
            EXPECT_EQ(Bytes(reply, reply + 4), item.taken);
        }

        // After a frame it could not place, the line is re-synchronised at the next operation's start: the
        // next reply is taken whatever came before.
        ASSERT_EQ(service.Reset(), S_OK);
        ASSERT_EQ(service.Put(kReadRequest, 4), S_OK);
        WriteToMaster({0x00, 0x33, 0x00, 0x33});
        ASSERT_EQ(service.GetFrame(reply, 4, 2000), S_OK);
        EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x00, 0x33, 0x00, 0x33}));
    }
}

// Replies out of step, noise with a reply, or the rest of a torn reply behind the next one: bytes that are
// more than one frame never make a frame, and the line is drained before the next one.
TEST_F(PseudoTerminalLine, BytesBeyondOneFrameAreGarbledAndDrained) {
    const Bytes cases[] = {
        {0x00, 0x11, 0x11, 0x00, 0x00, 0x22, 0x00, 0x22}, // a late reply, then ours
        {0x5A, 0x00, 0x22, 0x00, 0x22},                   // noise before the reply
        {0x00, 0x22, 0x7E, 0x01, 0x00, 0x22},             // noise inside it
    };
    for (const Bytes& arriving : cases) {
        SCOPED_TRACE(::testing::PrintToString(arriving));
        PortService service;
        ASSERT_EQ(OpenCom3(service), S_OK);
        WriteToMaster(arriving);
        AwaitQueued(static_cast<int>(arriving.size()));
        BYTE reply[4] = {};
        EXPECT_EQ(service.GetFrame(reply, 4, 2000), PORT_E_GARBLED);
        EXPECT_EQ(Bytes(reply, reply + 4), Bytes(arriving.end() - 4, arriving.end()));
        int queued = -1;
        ASSERT_EQ(::ioctl(slave_, FIONREAD, &queued), 0);
        EXPECT_EQ(queued, 0);
        service.Close();
    }
}

TEST_F(PseudoTerminalLine, ALineHeldByAnotherUserCannotBeOpenedUntilReleased) {
    PortService first;
    ASSERT_EQ(OpenCom3(first), S_OK);
    PortService second;
    EXPECT_EQ(OpenCom3(second), PortService::kLineInUse);
    first.Close();
    ASSERT_EQ(OpenCom3(second), S_OK) << "reopening a line an earlier user configured";
    second.Close();

    // Another program holding the device.
    const int holder = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    platform::ClearErrorInfo();
    EXPECT_EQ(OpenCom3(first), PortService::kLineInUse);
    EXPECT_EQ(platform::WideToAnsi(platform::TakeErrorDescription()),
              "COM3 -> " + slavePath_ + ": the line is held by another program");
    ::close(holder);
    EXPECT_EQ(OpenCom3(first), S_OK);
}

TEST_F(PseudoTerminalLine, OpenFailsCleanlyForWhatIsNotASerialLine) {
    testsupport::ScratchDir scratch;
    const auto plainFile = scratch.Write("not-a-tty", "data");
    const struct {
        std::string path;
        HRESULT result;
        const char* why;
    } cases[] = {
        {plainFile.string(), PortService::kNotALine, ": not a serial line"},
        {(scratch.Path() / "missing").string(), PortService::kNoSuchDevice, ": no such device"},
        {scratch.Path().string(), PortService::kNoSuchDevice, ": no such device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testsupport::ScopedEnv mapping("QVT_PORT_COM3", c.path.c_str());
        PortService service;
        EXPECT_EQ(OpenCom3(service), c.result);
        // The host is told why, naming the port and its device.
        EXPECT_EQ(platform::WideToAnsi(platform::TakeErrorDescription()), "COM3 -> " + c.path + c.why);
        BYTE byte = 0;
        EXPECT_EQ(service.Put(&byte, 1), PortService::kNotOpen);
    }
}

// The trace of one line's life: its open with the endpoint and settings, the reset before an operation,
// the frames, its close, then an open that failed with its reason.
TEST_F(PseudoTerminalLine, TraceRecordsOpensFramesFailuresAndClosesWithTheirWallClockTime) {
    testsupport::ScratchDir scratch;
    const auto tracePath = scratch.Path() / "frames.log";
    scratch.Write("frames.log", "earlier run\n");
    testsupport::ScopedEnv trace("QVT_TRACE", tracePath.string().c_str());
    const std::string missing = (scratch.Path() / "ttyUSB9").string();
    const std::string before = portservice::FrameTrace::TimestampText(std::chrono::system_clock::now());
    {
        PortService service;
        ASSERT_EQ(OpenCom3(service), S_OK);
        ASSERT_EQ(service.Reset(), S_OK);
        const BYTE request[4] = {0x05, 0x00, 0x00, 0x05};
        ASSERT_EQ(service.Put(request, 4), S_OK);
        WriteToMaster({0x00, 0x34, 0x12, 0x26});
        BYTE reply[4] = {};
        ASSERT_EQ(service.Get(reply, 4, 2000), S_OK);
        EXPECT_EQ(service.Get(reply, 4, 1), PortService::kTimeout);
        WriteToMaster({0xE3, 0x0A});
        AwaitQueued(2);
        EXPECT_EQ(service.Get(reply, 4, 1), PortService::kTimeout);
        EXPECT_EQ(service.Close(), S_OK);
        EXPECT_EQ(service.Close(), S_OK) << "a second close";

        testsupport::ScopedEnv unplugged("QVT_PORT_COM3", missing.c_str());
        EXPECT_EQ(OpenCom3(service), PortService::kNoSuchDevice);
        EXPECT_EQ(service.Open(platform::AsOleText(u"COM:3,19200,E,8,1")), PortService::kBadLineDefinition);
    }
    const std::string after = portservice::FrameTrace::TimestampText(std::chrono::system_clock::now());

    std::istringstream lines(testsupport::ReadFileBytes(tracePath));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "earlier run") << "the trace appends";
    const std::string expected[] = {
        "open COM3 -> " + slavePath_ + " 9600 8E1",
        "reset",
        "put 05 00 00 05",
        "get 00 34 12 26",
        "get timeout",
        "get partial 2 of 4: E3 0A",
        "close COM3 -> " + slavePath_,
        "open failed COM3 -> " + missing + ": no such device",
        "open failed not a line definition: COM:3,19200,E,8,1",
    };
    const std::regex stamped(R"(^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z) (.*)$)");
    std::string previous = before;
    for (const std::string& text : expected) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(std::getline(lines, line));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, stamped)) << line;
        EXPECT_EQ(parts[2].str(), text);
        // Text of one length orders as the times do: each line's time lies within the test's, in order
        // (the clock is not stepped while a test runs).
        EXPECT_GE(parts[1].str(), previous);
        EXPECT_LE(parts[1].str(), after);
        previous = parts[1].str();
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

// What this process writes to its standard error while body runs.
std::string StandardErrorOf(const std::function<void()>& body) {
    testsupport::ScratchDir scratch;
    const std::string path = (scratch.Path() / "stderr").string();
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int capture = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || capture < 0) return "cannot capture stderr";
    ::dup2(capture, 2);
    ::close(capture);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return testsupport::ReadFileBytes(path);
}

// A trace file that cannot be opened for writing is told once on stderr, however often the line opens, and
// the line works without it.
TEST_F(PseudoTerminalLine, AnUnwritableTraceIsToldOnceOnStderr) {
    testsupport::ScratchDir scratch;
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {(scratch.Path() / "no-such-folder" / "frames.log").string(), "no such file or directory"},
        {scratch.Path().string(), "is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testsupport::ScopedEnv trace("QVT_TRACE", c.path.c_str());
        const std::string told = StandardErrorOf([this] {
            PortService service;
            for (int open = 0; open < 3; ++open) {
                EXPECT_EQ(OpenCom3(service), S_OK);
                const BYTE request[4] = {0x05, 0x00, 0x00, 0x05};
                EXPECT_EQ(service.Put(request, 4), S_OK);
                EXPECT_EQ(ReadFromMaster(4), Bytes(request, request + 4))
                    << "the line works without its trace";
                EXPECT_EQ(service.Close(), S_OK);
            }
        });
        EXPECT_EQ(told, "QVT_TRACE: cannot write " + c.path + ": " + c.why + "\n");
    }
}

} // namespace
