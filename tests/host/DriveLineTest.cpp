// A Drive's side of its line. Drive::Cancel from another thread: the call waiting on the line fails with
// Outcome::Cancelled long before its timeout, sends nothing more, and the drive's next call gets its own
// value, never the late reply to the request that was cancelled. And a line that was lost says so, rather
// than that the drive did not answer.
#include "qvtdevice/Drive.h"

#include "DriveApiFixture.h"
#include "support/posix/ScriptedTcpDrive.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvtdevice::Drive;
using qvtdevice::Outcome;
using qvtdevice::Parameter;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

using hosttest::DriveApi;

// Long enough that a call which ran to its timeout could never pass for one that was cancelled.
constexpr int kLongTimeoutMs = 5000;
constexpr auto kCancelledWithin = std::chrono::milliseconds(kLongTimeoutMs / 2);
constexpr auto kCancelAfter = std::chrono::milliseconds(100);

// A pseudo-terminal with nothing behind it: the drive never answers, and the test sees every byte sent.
class SilentLine {
public:
    SilentLine() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~SilentLine() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    SilentLine(const SilentLine&) = delete;
    SilentLine& operator=(const SilentLine&) = delete;

    const std::string& Path() const { return path_; }
    // Everything sent so far, once the line has been quiet for a while.
    Bytes Sent() {
        Bytes bytes;
        for (;;) {
            pollfd watched{master_, POLLIN, 0};
            if (::poll(&watched, 1, 200) <= 0) return bytes;
            std::uint8_t buffer[256];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) return bytes;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
};

// Runs call on a thread of its own and cancels the drive after delay: what the call gave, and how long it
// took.
template <typename Call> auto CancelledCall(Drive& drive, Call call, Clock::duration& took) {
    const auto start = Clock::now();
    auto running = std::async(std::launch::async, [&] {
        auto result = call();
        took = Clock::now() - start;
        return result;
    });
    std::this_thread::sleep_for(kCancelAfter);
    drive.Cancel();
    return running.get();
}

std::unique_ptr<Drive> OpenLine(const std::string& port, int timeoutMs) {
    qvtdevice::OpenOptions options;
    options.timeoutMs = timeoutMs;
    auto opened = Drive::Open(port, options);
    EXPECT_TRUE(opened.ok()) << opened.text;
    return std::move(opened.value);
}

TEST_F(DriveApi, ACancelledReadOnASilentLineFailsAtOnceAndSendsNothingMore) {
    SilentLine line;
    ASSERT_FALSE(line.Path().empty());
    auto drive = OpenLine(line.Path(), kLongTimeoutMs);
    ASSERT_TRUE(drive);

    struct Case {
        const char* name;
        std::function<std::vector<qvtdevice::Result<>>(Drive&)> call;
    };
    const Case cases[] = {
        {"read", [](Drive& d) { return std::vector{qvtdevice::Result<>(d.Read(1005))}; }},
        {"read many",
         [](Drive& d) {
             std::vector<qvtdevice::Result<>> statuses;
             for (const auto& read : d.ReadMany({Parameter(1005), Parameter(1006), Parameter(1007)}))
                 statuses.push_back(read);
             return statuses;
         }},
        {"write", [](Drive& d) { return std::vector<qvtdevice::Result<>>{d.Write(1020, 7)}; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Clock::duration took{};
        const auto statuses = CancelledCall(
            *drive, [&] { return test.call(*drive); }, took);
        EXPECT_LT(took, kCancelledWithin);
        for (const qvtdevice::Result<>& status : statuses) {
            EXPECT_EQ(status.outcome, Outcome::Cancelled) << status.text;
            EXPECT_EQ(status.text, "the call was cancelled");
        }
        // The one request the call was waiting on, and nothing after the cancel.
        const Bytes sent = line.Sent();
        ASSERT_EQ(sent.size(), 4u);
    }
    // The line is the drive's again: a read waits for its reply as before, to its timeout.
    ASSERT_TRUE(drive->SetTimeout(100).ok());
    EXPECT_EQ(drive->Read(1005).outcome, Outcome::NoReply);
    EXPECT_EQ(line.Sent(), (Bytes{0x05, 0x00, 0x00, 0x05}));
}

TEST_F(DriveApi, AfterACancelledReadTheNextReadGetsItsOwnValueNotTheLateReply) {
    // Each reply comes 400 ms after its request: the cancelled read's reply comes while the next read
    // waits for its own. The host is told the drive may take that long between replies.
    qvtdevice::OpenOptions options;
    options.simOptions = "--seed 3 --turnaround 400";
    options.timeoutMs = kLongTimeoutMs;
    options.thinkTime = std::chrono::milliseconds(500);
    auto opened = Drive::Open("sim", options);
    ASSERT_TRUE(opened.ok()) << opened.text;
    auto& drive = opened.value;
    const auto first = drive->Read(1005), second = drive->Read(1006);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_NE(first.value.bits, second.value.bits);

    Clock::duration took{};
    const auto cancelled = CancelledCall(
        *drive, [&] { return drive->Read(1005); }, took);
    EXPECT_EQ(cancelled.outcome, Outcome::Cancelled) << cancelled.text;
    EXPECT_LT(took, kCancelledWithin);

    const auto next = drive->Read(1006);
    ASSERT_TRUE(next.ok()) << next.text;
    EXPECT_EQ(next.value.bits, second.value.bits);
}

TEST_F(DriveApi, ACancelledReadOnAPacedLineFailsAtOnce) {
    // A drive at the real line rate, which the line learns from the first replies before it leaves the
    // third request unanswered: the wait for a paced frame's first byte ends at the cancel too.
    auto drive = OpenSim("--seed 3 --pace --fault 3:no-reply", kLongTimeoutMs);
    ASSERT_TRUE(drive);
    ASSERT_TRUE(drive->Read(1005).ok());
    ASSERT_TRUE(drive->Read(1005).ok());
    Clock::duration took{};
    const auto cancelled = CancelledCall(
        *drive, [&] { return drive->Read(1005); }, took);
    EXPECT_EQ(cancelled.outcome, Outcome::Cancelled) << cancelled.text;
    EXPECT_LT(took, kCancelledWithin);
    const auto next = drive->Read(1005);
    ASSERT_TRUE(next.ok()) << next.text;
    EXPECT_EQ(next.value.bits, 1285u);
}

TEST_F(DriveApi, ACancelWithNoCallUnderWayLeavesTheNextCallAlone) {
    // The drive leaves the second request unanswered.
    auto drive = OpenSim("--seed 3 --fault 2:no-reply", kLongTimeoutMs);
    ASSERT_TRUE(drive);
    drive->Cancel();
    const auto read = drive->Read(1005);
    ASSERT_TRUE(read.ok()) << read.text;
    EXPECT_EQ(read.value.bits, 1285u);
    // And once a cancelled call has returned, the next runs as if nothing had happened.
    Clock::duration took{};
    EXPECT_EQ(CancelledCall(
                  *drive, [&] { return drive->Read(1005); }, took)
                  .outcome,
              Outcome::Cancelled);
    const auto after = drive->Read(1005);
    ASSERT_TRUE(after.ok()) << after.text;
    EXPECT_EQ(after.value.bits, 1285u);
}

TEST_F(DriveApi, AServerThatClosesTheConnectionIsToldAsTheConnectionClosed) {
    // Answers the first request, closes the connection at the second, and answers again once connected
    // anew.
    int requests = 0;
    testsupport::ScriptedTcpDrive server([&requests](const testsupport::DriveFrame&) {
        return ++requests == 2 ? std::nullopt : std::optional(testsupport::ReplyFrame(0x00, 1285));
    });
    ASSERT_NE(server.Port(), 0);
    auto drive = OpenLine(server.Endpoint(), 1000);
    ASSERT_TRUE(drive);
    ASSERT_TRUE(drive->Read(1005).ok());

    const auto lost = drive->Read(1005);
    EXPECT_EQ(lost.outcome, Outcome::NotOpened);
    EXPECT_EQ(lost.text, server.Endpoint() + ": the connection closed");
    // The line is opened again for the next call, which is answered.
    const auto again = drive->Read(1005);
    ASSERT_TRUE(again.ok()) << again.text;
    EXPECT_EQ(again.value.bits, 1285u);
    // A drive that does not answer is still told as one.
    SilentLine line;
    auto silent = OpenLine(line.Path(), 100);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->Read(1005).outcome, Outcome::NoReply);
}

} // namespace
