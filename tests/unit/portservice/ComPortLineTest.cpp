// The line through a serial server that sets its line, over a TCP line played by the test: what it sends
// to open the session and for each call, and which bytes (and arrival times) the frame receiver gets.
#include "portservice/ComPortLine.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

using portservice::ComPortLine;
using portservice::Line;
using portservice::OpenFailure;
using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text) {
    return testsupport::HexBytes(text);
}
std::string Text(const Bytes& bytes) {
    return testsupport::HexText(bytes);
}

// A TCP line whose received bytes come in the pieces the test queued, each read taking one piece (or
// what fits of it), and whose clock the test sets. A piece of nothing is the end of the stream.
class PlayedTcpLine final : public Line {
public:
    struct Shared {
        std::deque<Bytes> pieces;
        Bytes written;
        Clock::time_point now{std::chrono::seconds(100)};
        Clock::time_point came{std::chrono::seconds(50)}; // what AwaitReply says of its piece
    };
    explicit PlayedTcpLine(Shared& shared) : shared_(shared) {}

    portservice::LineTiming Timing() const override { return portservice::kStreamLineTiming; }
    Clock::time_point Now() const override { return shared_.now; }
    bool WriteAll(const std::uint8_t* data, std::size_t length) override {
        shared_.written.insert(shared_.written.end(), data, data + length);
        return true;
    }
    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point) override {
        if (shared_.pieces.empty()) return 0;
        Bytes& piece = shared_.pieces.front();
        if (piece.empty()) return -1;
        const std::size_t given = std::min(capacity, piece.size());
        std::copy(piece.begin(), piece.begin() + static_cast<long>(given), buffer);
        piece.erase(piece.begin(), piece.begin() + static_cast<long>(given));
        if (piece.empty()) shared_.pieces.pop_front();
        return static_cast<long>(given);
    }
    long AwaitReply(std::uint8_t* buffer, std::size_t capacity, Clock::time_point, Clock::time_point deadline,
                    Clock::time_point& came) override {
        came = shared_.came;
        return ReadSome(buffer, capacity, deadline);
    }
    void DiscardPending() override { ADD_FAILURE() << "the TCP line's own purge would cut a command in two"; }
    bool InputWaiting() override { return !shared_.pieces.empty(); }

private:
    Shared& shared_;
};

const std::string kStart = "ff fb 00 ff fd 00 ff fb 2c";
const std::string kServerOpening = "ff fd 00 ff fb 00 ff fb 01 ff fd 2c";
const std::string kOpeningAnswers = "ff fe 01";
const std::string kSettingsAsked = "ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 03 ff f0 "
                                   "ff fa 2c 04 01 ff f0 ff fa 2c 05 01 ff f0";
std::string SettingsAnswered(const char* parity) {
    return std::string("ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 ") + parity +
           " ff f0 ff fa 2c 68 01 ff f0 ff fa 2c 69 01 ff f0";
}
const std::string kPurgeAsked = "ff fa 2c 0c 03 ff f0";
const std::string kPurgeAnswered = "ff fa 2c 70 03 ff f0";

class ComPortLineTest : public ::testing::Test {
protected:
    std::unique_ptr<ComPortLine> Open(const char* parity, bool anyParity, OpenFailure& failure) {
        for (const std::string& piece : {kServerOpening, SettingsAnswered(parity), kPurgeAnswered})
            shared_.pieces.push_back(Hex(piece));
        return ComPortLine::Open(std::make_unique<PlayedTcpLine>(shared_), anyParity, failure,
                                 std::chrono::milliseconds(100));
    }
    std::unique_ptr<ComPortLine> OpenReady() {
        OpenFailure failure = OpenFailure::Connect;
        auto line = Open("03", false, failure);
        EXPECT_EQ(failure, OpenFailure::None);
        shared_.written.clear();
        return line;
    }
    void Arrive(const std::string& hex) { shared_.pieces.push_back(Hex(hex)); }
    std::string Written() {
        const std::string text = Text(shared_.written);
        shared_.written.clear();
        return text;
    }
    static std::string Read(Line& line) {
        std::uint8_t buffer[64];
        const long got = line.ReadSome(buffer, sizeof buffer, Line::Clock::time_point());
        return got < 0 ? "failed" : Text(Bytes(buffer, buffer + got));
    }

    PlayedTcpLine::Shared shared_;
};

TEST_F(ComPortLineTest, OpensOnlyWhereTheServersDeviceKeepsTheDrivesLine) {
    struct Case {
        const char* name;
        const char* parity; // the server's answer to even parity
        bool anyParity;
        OpenFailure failure;
        const char* reported;
    };
    const Case cases[] = {
        {"even parity kept", "03", false, OpenFailure::None, "RFC 2217 9600 8E1, no flow control"},
        {"no parity refused", "01", false, OpenFailure::Settings, nullptr},
        {"no parity allowed", "01", true, OpenFailure::None, "RFC 2217 9600 8N1, no flow control"},
        // Allowed to drop parity, not to change it: odd parity frames every character wrongly.
        {"odd parity refused even when parity may be dropped", "02", true, OpenFailure::Settings, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared_ = PlayedTcpLine::Shared();
        OpenFailure failure = OpenFailure::Connect;
        const auto line = Open(c.parity, c.anyParity, failure);
        EXPECT_EQ(failure, c.failure);
        ASSERT_EQ(line != nullptr, c.failure == OpenFailure::None);
        const std::string sent = kStart + " " + kOpeningAnswers + " " + kSettingsAsked;
        if (line) {
            EXPECT_EQ(line->Reported(), c.reported);
            EXPECT_EQ(Written(), sent + " " + kPurgeAsked);
        } else {
            EXPECT_EQ(Written(), sent);
        }
    }
}

TEST_F(ComPortLineTest, AServerThatDoesNotSpeakTheComPortOptionIsNoSerialServer) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a raw TCP server: silence", {}},
        {"a raw TCP server: a drive's bytes", {"00 34 12 26"}},
        {"the com port refused", {"ff fd 00 ff fb 00 ff fe 2c"}},
        {"the connection closed", {"ff fd 00", ""}},
        {"settings never answered", {kServerOpening}},
        {"purge never answered", {kServerOpening, SettingsAnswered("03")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared_ = PlayedTcpLine::Shared();
        for (const std::string& piece : c.pieces)
            Arrive(piece);
        OpenFailure failure = OpenFailure::None;
        EXPECT_EQ(ComPortLine::Open(std::make_unique<PlayedTcpLine>(shared_), false, failure,
                                    std::chrono::milliseconds(100)),
                  nullptr);
        EXPECT_EQ(failure, OpenFailure::NotALine);
    }
}

TEST_F(ComPortLineTest, TheFrameReceiverSeesOnlyTheDrivesBytes) {
    const auto line = OpenReady();
    ASSERT_NE(line, nullptr);
    // A command split over three reads and a doubled escape byte inside a reply.
    Arrive("00 ff");
    Arrive("fd");
    Arrive("18 ff ff ff");
    Arrive("ff 26");
    EXPECT_EQ(Read(*line), "00");
    // The piece of only a command is read past; a lone escape byte waits for the next piece.
    EXPECT_EQ(Read(*line), "ff");
    EXPECT_EQ(Read(*line), "ff 26");
    EXPECT_EQ(Written(), "ff fc 18");
    // A read that finds commands only goes on reading to its deadline.
    Arrive("ff fa 2c 6b 30 ff f0");
    EXPECT_EQ(Read(*line), "");
    Arrive("");
    EXPECT_EQ(Read(*line), "failed");
}

TEST_F(ComPortLineTest, AReplysTimeIsWhenItsDataCameNotWhenACommandInFrontOfItDid) {
    const auto line = OpenReady();
    ASSERT_NE(line, nullptr);
    std::uint8_t buffer[16];
    Line::Clock::time_point came;
    // Data in the first piece: the time the TCP line saw it come.
    Arrive("ff fa 2c 6b 30 ff f0 00 34 12 26");
    EXPECT_EQ(line->AwaitReply(buffer, sizeof buffer, shared_.now, shared_.now, came), 4);
    EXPECT_EQ(came, shared_.came);
    // Commands first: the data's time is when it is read.
    Arrive("ff fa 2c 6b 30 ff f0");
    Arrive("00 56 78 2e");
    EXPECT_EQ(line->AwaitReply(buffer, sizeof buffer, shared_.now, shared_.now, came), 4);
    EXPECT_EQ(Text(Bytes(buffer, buffer + 4)), "00 56 78 2e");
    EXPECT_EQ(came, shared_.now);
}

TEST_F(ComPortLineTest, WritesDoubleTheEscapeByte) {
    const auto line = OpenReady();
    ASSERT_NE(line, nullptr);
    const Bytes frame = Hex("06 ff ff f9");
    ASSERT_TRUE(line->WriteAll(frame.data(), frame.size()));
    EXPECT_EQ(Written(), "06 ff ff ff ff f9");
    // Longer than the line's own escaping buffer, every byte the escape byte.
    const Bytes many(300, 0xFF);
    ASSERT_TRUE(line->WriteAll(many.data(), many.size()));
    EXPECT_EQ(shared_.written, Bytes(600, 0xFF));
}

TEST_F(ComPortLineTest, APurgeDropsWhatTheServerSentBeforeItsAnswerHoweverLateThatComes) {
    const auto line = OpenReady();
    ASSERT_NE(line, nullptr);
    Arrive("00 34");
    Arrive("12 26 ff fa");
    line->DiscardPending();
    EXPECT_EQ(Written(), kPurgeAsked);
    EXPECT_TRUE(shared_.pieces.empty());
    // Still in flight at the purge: dropped up to the server's answer, which is the end of the old bytes.
    Arrive("2c 6b 30 ff f0 00 00 00 00 " + kPurgeAnswered + " 00 56");
    EXPECT_EQ(Read(*line), "00 56");
}

TEST_F(ComPortLineTest, InputWaitingCountsOnlyTheDrivesBytes) {
    const auto line = OpenReady();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->InputWaiting());
    Arrive("ff fa 2c 6b 30 ff f0 ff fd 18");
    EXPECT_FALSE(line->InputWaiting());
    EXPECT_EQ(Written(), "ff fc 18");
    Arrive("ff fa 2c 6b 30 ff f0 00 34");
    EXPECT_TRUE(line->InputWaiting());
    // What was read to tell is the next read's.
    Arrive("12 26");
    EXPECT_EQ(Read(*line), "00 34");
    EXPECT_EQ(Read(*line), "12 26");
}

} // namespace
