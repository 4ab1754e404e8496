// The telnet session with a serial server, byte for byte: what the client sends to open it and set the
// drive's line, how it judges the server's answers, and which of the server's bytes are the drive's.
#include "portservice/TelnetComPort.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using portservice::TelnetComPort;
using Phase = TelnetComPort::Phase;
using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text) {
    return testsupport::HexBytes(text);
}
std::string Text(const Bytes& bytes) {
    return testsupport::HexText(bytes);
}

// The session as a test drives it: the server's bytes in, the data and the client's bytes out.
struct Session {
    explicit Session(bool anyParity = false) : port(anyParity) {}

    // The data among the bytes, taken in pieces of the given size.
    std::string Feed(const std::string& hex, std::size_t piece = 1 << 20) {
        Bytes received = Hex(hex);
        Bytes data(received.size());
        std::size_t kept = 0;
        for (std::size_t at = 0; at < received.size(); at += piece) {
            const std::size_t length = std::min(piece, received.size() - at);
            // In place, as the line reads it.
            Bytes chunk(received.begin() + static_cast<long>(at),
                        received.begin() + static_cast<long>(at + length));
            const std::size_t got = port.Receive(chunk.data(), chunk.size(), chunk.data());
            std::copy(chunk.begin(), chunk.begin() + static_cast<long>(got),
                      data.begin() + static_cast<long>(kept));
            kept += got;
        }
        data.resize(kept);
        return Text(data);
    }
    std::string Sent() {
        const std::string text = Text(Bytes(port.Output(), port.Output() + port.OutputSize()));
        port.ClearOutput();
        return text;
    }

    TelnetComPort port;
};

// What a serial server of the kind in the test command sends when a client connects: offers of its own
// (suppress go-ahead, echo), a refusal of echo, its answers to the client's offers, a modem state.
const std::string kServerOpening =
    "ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c ff fa 2c 6b 00 ff f0";
const std::string kOpeningAnswers = "ff fe 03 ff fc 03 ff fe 01";
const std::string kSettingsAsked = "ff fa 2c 01 00 00 25 80 ff f0 ff fa 2c 02 08 ff f0 ff fa 2c 03 03 ff f0 "
                                   "ff fa 2c 04 01 ff f0 ff fa 2c 05 01 ff f0";
const std::string kSettingsKept = "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 03 ff f0 "
                                  "ff fa 2c 68 01 ff f0 ff fa 2c 69 01 ff f0";
const std::string kPurgeAsked = "ff fa 2c 0c 03 ff f0";
const std::string kPurgeAnswered = "ff fa 2c 70 03 ff f0";

void OpenSession(Session& session) {
    session.port.Start();
    session.Sent();
    session.Feed(kServerOpening + " " + kSettingsKept + " " + kPurgeAnswered);
    session.Sent();
    ASSERT_EQ(session.port.CurrentPhase(), Phase::Ready);
}

TEST(TelnetComPort, TheSessionOpensBinaryBothWaysSetsTheDrivesLineAndPurges) {
    Session session;
    session.port.Start();
    EXPECT_EQ(session.Sent(), "ff fb 00 ff fd 00 ff fb 2c");
    EXPECT_EQ(session.port.CurrentPhase(), Phase::Negotiating);

    // Offers of other options are refused; answers to our own offers need no answer; the com port taken,
    // the line's settings are asked for at once.
    EXPECT_EQ(session.Feed(kServerOpening), "");
    EXPECT_EQ(session.Sent(), kOpeningAnswers + " " + kSettingsAsked);
    EXPECT_EQ(session.port.CurrentPhase(), Phase::Configuring);

    // Data the device had before the session was set up is not the drive's answer to anything here.
    EXPECT_EQ(session.Feed("00 05 05 00 " + kSettingsKept + " 12 34"), "");
    EXPECT_EQ(session.Sent(), kPurgeAsked);
    EXPECT_EQ(session.port.CurrentPhase(), Phase::Purging);
    EXPECT_EQ(session.port.ReportedSettings(), "9600 8E1, no flow control");

    EXPECT_EQ(session.Feed("56 " + kPurgeAnswered + " 00 05 05 00"), "00 05 05 00");
    EXPECT_EQ(session.Sent(), "");
    EXPECT_EQ(session.port.CurrentPhase(), Phase::Ready);
}

TEST(TelnetComPort, TheServersAnswerForEachSettingIsJudgedAsADevicesReadBack) {
    struct Case {
        const char* name;
        std::string answers; // the server's answers to the five settings
        bool anyParity;
        Phase phase;
        const char* reported;
    };
    const Case cases[] = {
        {"all kept", kSettingsKept, false, Phase::Purging, "9600 8E1, no flow control"},
        {"another rate",
         "ff fa 2c 65 00 00 4b 00 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 03 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 01 ff f0",
         false, Phase::Settings, "19200 8E1, no flow control"},
        // A rate whose bytes hold the escape byte comes doubled inside the subnegotiation.
        {"a rate with an escaped byte",
         "ff fa 2c 65 00 00 ff ff 00 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 03 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 01 ff f0",
         false, Phase::Settings, "65280 8E1, no flow control"},
        {"seven data bits",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 07 ff f0 ff fa 2c 67 03 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 01 ff f0",
         false, Phase::Settings, "9600 7E1, no flow control"},
        {"no parity refused",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 01 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 01 ff f0",
         false, Phase::Settings, "9600 8N1, no flow control"},
        {"no parity taken when the line allows it",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 01 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 01 ff f0",
         true, Phase::Purging, "9600 8N1, no flow control"},
        {"odd parity, even when parity may be dropped",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 02 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 01 ff f0",
         true, Phase::Settings, "9600 8O1, no flow control"},
        {"two stop bits",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 03 ff f0 ff fa 2c 68 02 ff f0 "
         "ff fa 2c 69 01 ff f0",
         false, Phase::Settings, "9600 8E2, no flow control"},
        {"hardware flow control",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 03 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 03 ff f0",
         false, Phase::Settings, "9600 8E1, hardware flow control"},
        // A DTR state told through the same command is no answer about flow control: still waiting.
        {"a DTR state is not the flow control",
         "ff fa 2c 65 00 00 25 80 ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 03 ff f0 ff fa 2c 68 01 ff f0 "
         "ff fa 2c 69 08 ff f0",
         false, Phase::Configuring, "9600 8E1, flow control ?"},
        {"answers still to come", "ff fa 2c 65 00 00 25 80 ff f0", false, Phase::Configuring,
         "9600 ???, flow control ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.anyParity);
        session.port.Start();
        session.Feed(kServerOpening);
        session.Sent();
        // Byte by byte too: an answer split between reads counts as a whole one.
        session.Feed(c.answers, 1);
        EXPECT_EQ(session.port.CurrentPhase(), c.phase);
        EXPECT_EQ(session.port.ReportedSettings(), c.reported);
        // Only a kept line is purged; a refused one sends nothing more.
        EXPECT_EQ(session.Sent(), c.phase == Phase::Purging ? kPurgeAsked : "");
        EXPECT_EQ(session.port.Failed(), c.phase == Phase::Settings);
    }
}

TEST(TelnetComPort, AServerThatRefusesBinaryOrTheComPortIsNoSerialServer) {
    struct Case {
        const char* name;
        std::string server;
        const char* answer;
    };
    const Case cases[] = {
        {"com port refused", "ff fe 2c", ""},
        {"binary refused to us", "ff fe 00", ""},
        {"binary refused by it", "ff fc 00", ""},
        // Turned off once agreed: acknowledged, and the session is over.
        {"binary turned off later", "ff fb 00 ff fc 00", "ff fe 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.port.Start();
        session.Sent();
        session.Feed(c.server);
        EXPECT_EQ(session.port.CurrentPhase(), Phase::NotComPort);
        EXPECT_EQ(session.Sent(), c.answer);
    }
}

TEST(TelnetComPort, OnlyTheDrivesBytesComeOutOfTheStreamHoweverItIsSplit) {
    struct Case {
        const char* name;
        const char* server;
        const char* data;
        const char* answer;
    };
    const Case cases[] = {
        {"plain data", "00 34 12 26", "00 34 12 26", ""},
        {"a doubled escape byte is one data byte", "00 ff ff 00 ff ff", "00 ff 00 ff", ""},
        // A lone escape byte begins a command, whatever follows in the next read.
        {"an escape byte at the end", "00 ff ff 00 ff", "00 ff 00", ""},
        {"an option asked for inside a reply", "00 34 ff fd 18 12 26", "00 34 12 26", "ff fc 18"},
        {"an option offered inside a reply", "00 ff fb 05 34 12 26", "00 34 12 26", "ff fe 05"},
        {"a refusal of what is off needs no answer", "00 ff fe 18 ff fc 05 34", "00 34", ""},
        {"a modem state inside a reply", "00 34 ff fa 2c 6b 30 ff f0 12 26", "00 34 12 26", ""},
        {"an escape byte inside a subnegotiation", "ff fa 2c 6b ff ff ff f0 ff ff", "ff", ""},
        {"a long subnegotiation",
         "01 ff fa 2c 64 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 ff f0 02", "01 02", ""},
        {"no operation, go ahead, a stray end", "01 ff f1 02 ff f9 03 ff f0 04", "01 02 03 04", ""},
        {"a subnegotiation cut short by a command", "01 ff fa 2c 6b 00 ff fd 18 02", "01 02", "ff fc 18"},
    };
    for (const Case& c : cases) {
        // Every piece size, so that every command is split at every place somewhere.
        for (std::size_t piece = 1; piece <= 8; ++piece) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Session session;
            OpenSession(session);
            EXPECT_EQ(session.Feed(c.server, piece), c.data);
            EXPECT_EQ(session.Sent(), c.answer);
            EXPECT_EQ(session.port.CurrentPhase(), Phase::Ready);
        }
    }
}

TEST(TelnetComPort, DataThatTheServerSentBeforeItPurgedIsDropped) {
    Session session;
    OpenSession(session);
    session.port.Purge();
    EXPECT_EQ(session.Sent(), kPurgeAsked);
    EXPECT_TRUE(session.port.PurgeOwed());
    EXPECT_EQ(session.Feed("00 34 12 26 " + kPurgeAnswered + " 00 56 78 2e"), "00 56 78 2e");
    EXPECT_FALSE(session.port.PurgeOwed());

    // Two purges before the first is answered: only the second answer ends the drop.
    session.port.Purge();
    session.port.Purge();
    EXPECT_EQ(session.Sent(), kPurgeAsked + " " + kPurgeAsked);
    EXPECT_EQ(session.Feed("01 " + kPurgeAnswered + " 02 " + kPurgeAnswered + " 03"), "03");
}

TEST(TelnetComPort, DataForTheServerHasItsEscapeByteDoubled) {
    struct Case {
        const char* data;
        std::size_t capacity;
        const char* escaped;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"06 ff ff f9", 16, "06 ff ff ff ff f9", 4},
        {"01 02 03 04", 16, "01 02 03 04", 4},
        {"ff", 16, "ff ff", 1},
        // A doubled byte is never cut in two: what does not fit waits for the next call.
        {"01 ff", 2, "01", 1},
        {"ff ff", 3, "ff ff", 1},
        {"ff 01", 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const Bytes data = Hex(c.data);
        Bytes out(c.capacity);
        std::size_t consumed = 99;
        const std::size_t written =
            TelnetComPort::Escape(data.data(), data.size(), out.data(), out.size(), consumed);
        out.resize(written);
        EXPECT_EQ(Text(out), c.escaped);
        EXPECT_EQ(consumed, c.consumed);
    }
}

} // namespace
