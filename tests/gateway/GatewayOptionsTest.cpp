// What qvt serve takes from its command line, its configuration file and a command's topic and payload,
// before anything reaches a broker or a line.
#include "gateway/Discovery.h"
#include "gateway/Ownership.h"
#include "gateway/Payloads.h"
#include "gateway/ServeCommand.h"
#include "gateway/ServeOptions.h"
#include "gateway/Topics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <regex>

namespace {

using namespace gateway;

TEST(GatewayOptions, BrokerAddresses) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
    };
    const Case cases[] = {
        {"mqtt://127.0.0.1:1883", true, "127.0.0.1", 1883, false},
        {"mqtt://broker.plant", true, "broker.plant", 1883, false},
        {"mqtts://broker.plant", true, "broker.plant", 8883, true},
        {"mqtts://broker.plant:9000/", true, "broker.plant", 9000, true},
        {"mqtt://[::1]:1884", true, "::1", 1884, false},
        {"tcp://broker:1883", false, "", 0, false},
        {"mqtt://:1883", false, "", 0, false},
        {"mqtt://broker:0", false, "", 0, false},
        {"mqtt://broker:65536", false, "", 0, false},
        {"mqtt://broker:x", false, "", 0, false},
        {"mqtt://[::1:1883", false, "", 0, false},
    };
    for (const Case& c : cases) {
        BrokerAddress address;
        std::string why;
        ASSERT_EQ(ParseBroker(c.url, address, why), c.ok) << c.url << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(address.host, c.host) << c.url;
        EXPECT_EQ(address.port, c.port) << c.url;
        EXPECT_EQ(address.tls, c.tls) << c.url;
    }
}

TEST(GatewayOptions, NumberListsAndDriveLines) {
    std::vector<int> numbers;
    std::string why;
    ASSERT_TRUE(ParseNumberList("1000..1002,3150,65535", numbers, why)) << why;
    EXPECT_EQ(numbers, (std::vector<int>{1000, 1001, 1002, 3150, 65535}));
    for (const char* bad : {"", "1000,", "65536", "-1", "1002..1000", "10x", "1000...1002"}) {
        std::vector<int> untouched = {7};
        EXPECT_FALSE(ParseNumberList(bad, untouched, why)) << bad;
        EXPECT_EQ(untouched, std::vector<int>{7}) << bad;
    }
    DriveLine line;
    ASSERT_TRUE(ParseDriveLine("press=tcp://10.0.0.5:4001", line, why)) << why;
    EXPECT_EQ(line.name, "press");
    EXPECT_EQ(line.port, "tcp://10.0.0.5:4001");
    for (const char* bad : {"press", "=COM1", "press=", "a/b=COM1", "a+=COM1", "#=COM1", "gateway=COM1"})
        EXPECT_FALSE(ParseDriveLine(bad, line, why)) << bad;
}

TEST(GatewayOptions, CommandTopics) {
    const Topics topics("plant");
    struct Case {
        const char* topic;
        CommandTopic::Kind kind;
        const char* drive;
        int number;
    };
    using Kind = CommandTopic::Kind;
    const Case cases[] = {
        {"plant/press/write/1020", Kind::Write, "press", 1020},
        {"plant/press/write/0", Kind::Write, "press", 0},
        {"plant/press/write/65535", Kind::Write, "press", 65535},
        {"plant/press/get/history", Kind::History, "press", -1},
        // A drive's write/ topic that names no number is answered with why, never dropped.
        {"plant/press/write/65536", Kind::Malformed, "press", -1},
        {"plant/press/write/01020", Kind::Malformed, "press", -1},
        {"plant/press/write/+1020", Kind::Malformed, "press", -1},
        {"plant/press/write/abc", Kind::Malformed, "press", -1},
        {"plant/press/write/", Kind::Malformed, "press", -1},
        {"plant/press/write/1020/x", Kind::Malformed, "press", -1},
        {"plant/press/param/1020", Kind::None, "", -1},
        {"plantx/press/write/1020", Kind::None, "", -1},
        {"other/press/write/1020", Kind::None, "", -1},
        {"plant//write/1020", Kind::None, "", -1},
    };
    for (const Case& c : cases) {
        const CommandTopic command = topics.Parse(c.topic);
        EXPECT_EQ(command.kind, c.kind) << c.topic;
        EXPECT_EQ(command.drive, c.drive) << c.topic;
        if (c.kind == Kind::Write) {
            EXPECT_EQ(command.number, c.number) << c.topic;
        }
        if (c.kind == Kind::Malformed) {
            EXPECT_NE(command.why.find("is not a parameter number"), std::string::npos) << command.why;
        }
    }
    EXPECT_EQ(topics.Param("press", 1020), "plant/press/param/1020");
    EXPECT_EQ(topics.GatewayState("gw1"), "plant/gateway/gw1/state");
    EXPECT_EQ(topics.Inventory("gw1"), "plant/gateway/gw1/drives");
    EXPECT_EQ(topics.Owner("press"), "plant/press/owner");
    // What the gateway takes from the topics of the others.
    EXPECT_EQ(topics.GatewayOfState("plant/gateway/gw2/state"), "gw2");
    for (const char* other : {"plant/gateway/gw2/drives", "plant/gateway//state", "plant/press/state",
                              "plantx/gateway/gw2/state", "plant/gateway/a/b/state"})
        EXPECT_EQ(topics.GatewayOfState(other), "") << other;
    EXPECT_EQ(topics.DriveOfOwner("plant/press/owner"), "press");
    for (const char* other : {"plant/gateway/owner", "plant/press/x/owner", "other/press/owner"})
        EXPECT_EQ(topics.DriveOfOwner(other), "") << other;
}

TEST(GatewayOptions, WriteCommandsPlainOrJsonWithAnIdAndATime) {
    struct Case {
        const char* payload;
        bool ok;
        const char* value;
        const char* id;
        bool timed;
    };
    const Case cases[] = {
        {"4660", true, "4660", "", false},
        {" 0x1234", true, " 0x1234", "", false},
        {R"({"value": 5, "id": "a7"})", true, "5", R"("a7")", false},
        {R"({"value": 5, "id": 12})", true, "5", "12", false},
        {R"({"value": "0x10"})", true, "0x10", "", false},
        {R"({"value": 5, "time": "2026-12-24T12:16:51.250Z"})", true, "5", "", true},
        {R"({"id": "a7"})", false, "", "", false},
        {R"({"value": [5]})", false, "", "", false},
        {R"({"value": 5, "id": {"x": 1}})", false, "", "", false},
        {R"({"value": 5, "time": "yesterday"})", false, "", "", false},
        {R"({"value": 5, "when": 1})", false, "", "", false},
        {R"({"value": 5)", false, "", "", false},
    };
    for (const Case& c : cases) {
        WriteCommand command;
        std::string why;
        ASSERT_EQ(ParseWriteCommand(c.payload, command, why), c.ok) << c.payload << ": " << why;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.payload;
            continue;
        }
        EXPECT_EQ(command.value, c.value) << c.payload;
        EXPECT_EQ(command.id, c.id) << c.payload;
        EXPECT_EQ(command.given.has_value(), c.timed) << c.payload;
    }
    // The id comes back in the reply as it was given: a text stays a text, a number a number.
    EXPECT_EQ(ReplyJson("p/a/write/1020", R"("a7")", 0, "", std::nullopt),
              R"({"topic":"p/a/write/1020","id":"a7","outcome":0,"text":"","value":null})");
    EXPECT_EQ(ReplyJson("p/a/write/1020", "12", 0, "", std::nullopt),
              R"({"topic":"p/a/write/1020","id":12,"outcome":0,"text":"","value":null})");
    EXPECT_EQ(ReplyJson("p/a/write/1020", "", -2, "no", std::nullopt),
              R"({"topic":"p/a/write/1020","outcome":-2,"text":"no","value":null})");
}

TEST(GatewayOptions, WriteValuesFromAPayload) {
    struct Case {
        const char* payload;
        bool ok;
        bool isFloat;
        double value;
    };
    const Case cases[] = {
        {"4660", true, false, 4660},     {" 4660\n", true, false, 4660},
        {"0x1234", true, false, 0x1234}, {"-2", true, false, -2},
        {"-0x10", true, false, -16},     {"1.5", true, true, 1.5},
        {"-0.25", true, true, -0.25},    {"1e3", true, true, 1000},
        {"", false, false, 0},           {"4660 1", false, false, 0},
        {"0x", false, false, 0},         {"0x1.8", false, false, 0},
        {"abc", false, false, 0},        {"nan", false, false, 0},
        {"inf", false, false, 0},        {"99999999999999", false, false, 0},
    };
    for (const Case& c : cases) {
        const auto value = ParseWriteValue(c.payload);
        ASSERT_EQ(value.has_value(), c.ok) << "\"" << c.payload << "\"";
        if (!c.ok) continue;
        EXPECT_EQ(value->isFloat, c.isFloat) << c.payload;
        EXPECT_EQ(c.isFloat ? value->real : static_cast<double>(value->integer), c.value) << c.payload;
    }
}

TEST(GatewayOptions, AWriteTakesOnlyAWholeNumber) {
    const struct {
        const char* payload;
        bool whole;
        std::int64_t integer;
    } cases[] = {
        {"4660", true, 4660}, {"-2", true, -2},    {"1e3", true, 1000},  {"2.0", true, 2},
        {"1.5", false, 0},    {"-0.25", false, 0}, {"4660.5", false, 0}, {"1e20", false, 0},
    };
    for (const auto& c : cases) {
        const auto value = ParseWriteValue(c.payload);
        ASSERT_TRUE(value) << c.payload;
        std::int64_t integer = -99;
        std::string why;
        ASSERT_EQ(WholeNumber(*value, integer, why), c.whole) << c.payload;
        if (c.whole)
            EXPECT_EQ(integer, c.integer) << c.payload;
        else
            EXPECT_NE(why.find(" is not a whole number"), std::string::npos) << c.payload << ": " << why;
    }
}

TEST(GatewayOptions, TimesAreUtcToTheMillisecond) {
    const auto time = WallClock::time_point(std::chrono::milliseconds(1798114611250LL));
    EXPECT_EQ(IsoTime(time), "2026-12-24T12:16:51.250Z");
    EXPECT_EQ(IsoTime(WallClock::time_point(std::chrono::milliseconds(5))), "1970-01-01T00:00:00.005Z");
    // A command's time is read back as the gateway writes it.
    EXPECT_EQ(ParseIsoTime("2026-12-24T12:16:51.250Z"), time);
    EXPECT_EQ(ParseIsoTime("2026-12-24T12:16:51Z"), time - std::chrono::milliseconds(250));
    for (const char* bad : {"2026-12-24T12:16:51.250", "2026-12-24 12:16:51Z", "2026-12-24T12:16:51.25Z",
                            "2026-12-24T12:16:51.250+01:00", ""})
        EXPECT_FALSE(ParseIsoTime(bad)) << bad;
}

TEST(GatewayOptions, TheDefaultClientIdDiffersBetweenGatewaysAndStaysAcrossRestarts) {
    ServeOptions one;
    one.drives = {{"press", "COM1"}, {"saw", "COM2"}};
    ServeOptions reordered = one;
    std::swap(reordered.drives[0], reordered.drives[1]);
    reordered.drives[0].port = "tcp://10.0.0.5:4001"; // a line moved to another port: the same gateway
    ServeOptions other = one;
    other.drives = {{"lathe", "COM3"}};
    ServeOptions otherPrefix = one;
    otherPrefix.prefix = "hall2";
    const std::string id = DefaultClientId(one, "host1");
    EXPECT_TRUE(std::regex_match(id, std::regex("qvt-host1-[0-9a-f]{8}"))) << id;
    EXPECT_EQ(DefaultClientId(one, "host1"), id);
    EXPECT_EQ(DefaultClientId(reordered, "host1"), id);
    EXPECT_NE(DefaultClientId(other, "host1"), id);
    EXPECT_NE(DefaultClientId(otherPrefix, "host1"), id);
    EXPECT_NE(DefaultClientId(one, "host2").substr(10), id.substr(10));
    // The names are not run together: "ab" + "c" is not "a" + "bc".
    ServeOptions ab, a;
    ab.drives = {{"ab", "COM1"}, {"c", "COM2"}};
    a.drives = {{"a", "COM1"}, {"bc", "COM2"}};
    EXPECT_NE(DefaultClientId(ab, "h"), DefaultClientId(a, "h"));
}

TEST(GatewayOptions, OneOwnerPerDriveByTheEarliestLiveClaim) {
    using namespace std::chrono_literals;
    const auto start = Ownership::Clock::now();
    const auto claim = [](const std::string& gateway, long long ms) {
        return R"({"gateway":")" + gateway + R"(","claimed":)" + std::to_string(ms) + "}";
    };
    // No other claim: claimed after one settle time, served after the next.
    {
        Ownership own("gw1", {"a"}, 100ms);
        EXPECT_TRUE(own.Advance(start, false, 0).publish.empty()); // nothing before the broker
        EXPECT_TRUE(own.Advance(start + 50ms, true, 0).publish.empty());
        EXPECT_TRUE(own.Advance(start + 149ms, true, 0).publish.empty());
        const auto claimed = own.Advance(start + 150ms, true, 1000);
        ASSERT_EQ(claimed.publish.size(), 1u);
        EXPECT_EQ(claimed.publish[0].second.gateway, "gw1");
        EXPECT_EQ(claimed.publish[0].second.claimedMs, 1000);
        EXPECT_TRUE(claimed.serve.empty());
        EXPECT_TRUE(own.MayCommand("a")); // commands wait for the decision
        const auto served = own.Advance(start + 250ms, true, 1100);
        EXPECT_EQ(served.serve, std::vector<std::string>{"a"});
        EXPECT_EQ(served.publish.size(), 1u); // the claim again: the retained one is this gateway's
        EXPECT_EQ(own.Served(), std::vector<std::string>{"a"});
    }
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, long long>> claimsBefore; // retained, before the first step
        std::vector<std::pair<std::string, long long>> claimsDuring; // while gw1's own claim settles
        std::vector<std::pair<std::string, const char*>> states;
        bool served;
    };
    const Case cases[] = {
        {"a live claim of another", {{"gw0", 10}}, {}, {{"gw0", "online"}}, false},
        {"the claim of an offline gateway is void", {{"gw0", 10}}, {}, {{"gw0", "offline"}}, true},
        {"the claim of a gateway with no state is void", {{"gw0", 10}}, {}, {}, true},
        {"its own claim from before a restart", {{"gw1", 10}}, {}, {}, true},
        {"a simultaneous claim that came first", {}, {{"gw9", 999}}, {{"gw9", "online"}}, false},
        {"a simultaneous claim that came later", {}, {{"gw0", 1001}}, {{"gw0", "online"}}, true},
        {"the same time: the lower id wins", {}, {{"gw0", 1000}}, {{"gw0", "online"}}, false},
        {"the same time: a higher id loses", {}, {{"gw2", 1000}}, {{"gw2", "online"}}, true},
    };
    for (const Case& c : cases) {
        Ownership own("gw1", {"a"}, 100ms);
        for (const auto& [gateway, state] : c.states)
            own.OnGatewayState(gateway, state);
        for (const auto& [gateway, ms] : c.claimsBefore)
            own.OnClaim("a", claim(gateway, ms));
        own.Advance(start, true, 900);
        own.Advance(start + 100ms, true, 1000);
        for (const auto& [gateway, ms] : c.claimsDuring)
            own.OnClaim("a", claim(gateway, ms));
        const auto decided = own.Advance(start + 200ms, true, 1100);
        EXPECT_EQ(own.Served().size(), c.served ? 1u : 0u) << c.what;
        EXPECT_EQ(own.MayCommand("a"), c.served) << c.what;
        EXPECT_TRUE(decided.inventoryChanged || !c.claimsBefore.empty()) << c.what;
        if (!c.served) {
            ASSERT_EQ(own.Refused().size(), 1u) << c.what;
            EXPECT_NE(own.Refused()[0].second.find("served by the gateway gw"), std::string::npos)
                << own.Refused()[0].second;
        }
    }
    // A refused drive is claimed again once its owner goes offline.
    Ownership standby("gw1", {"a"}, 100ms);
    standby.OnGatewayState("gw0", "online");
    standby.OnClaim("a", claim("gw0", 10));
    standby.Advance(start, true, 900);
    EXPECT_EQ(standby.Advance(start + 100ms, true, 1000).refuse.size(), 1u);
    EXPECT_TRUE(standby.Advance(start + 200ms, true, 1100).reclaim.empty());
    standby.OnGatewayState("gw0", "offline");
    const auto reclaimed = standby.Advance(start + 300ms, true, 1200);
    EXPECT_EQ(reclaimed.reclaim, std::vector<std::string>{"a"});
    EXPECT_EQ(standby.Advance(start + 400ms, true, 1300).serve, std::vector<std::string>{"a"});
}

TEST(GatewayOptions, TheConfigurationFileAndWhatTheCommandLineRefuses) {
    testsupport::ScratchDir scratch;
    const auto config = scratch.Write("serve.json", R"({
        "broker": "mqtt://broker.plant:1884", "prefix": "plant", "client-id": "gw1", "max-age": 5000,
        "drives": {"press": "tcp://10.0.0.5:4001", "saw": "COM3"},
        "poll": [1000, 1005], "interval": 250, "heartbeat": 30, "writable": "1020..1021"})");
    ServeOptions options;
    std::string why;
    ASSERT_TRUE(LoadConfigFile(config.string(), options, why)) << why;
    EXPECT_EQ(options.broker, "mqtt://broker.plant:1884");
    EXPECT_EQ(options.prefix, "plant");
    EXPECT_EQ(options.clientId, "gw1");
    EXPECT_EQ(options.maxAgeMs, 5000);
    ASSERT_EQ(options.drives.size(), 2u);
    EXPECT_EQ(options.drives[0].name, "press");
    EXPECT_EQ(options.drives[1].port, "COM3");
    EXPECT_EQ(options.poll, (std::vector<int>{1000, 1005}));
    EXPECT_EQ(options.intervalMs, 250);
    EXPECT_EQ(options.heartbeatS, 30);
    EXPECT_EQ(options.writable, (std::set<int>{1020, 1021}));
    EXPECT_TRUE(CheckOptions(options, why)) << why;

    // Each fault names itself, and the options are left as they were.
    struct Bad {
        const char* json;
        const char* says;
    };
    const Bad bad[] = {
        {R"({"password": "secret"})", "no password in the configuration"},
        {R"({"brokr": "mqtt://x"})", "unknown key \"brokr\""},
        {R"({"interval": "fast"})", "interval"},
        {R"({"poll": [1000, 70000]})", "70000"},
        {R"({"drives": {"a/b": "COM1"}})", "a/b"},
        {R"({"drives": 5})", "drives"},
        {R"([1, 2])", "JSON object"},
        {R"({"broker": )", "not valid JSON"},
    };
    for (const Bad& b : bad) {
        ServeOptions untouched = options;
        const auto file = scratch.Write("bad.json", b.json);
        EXPECT_FALSE(LoadConfigFile(file.string(), untouched, why)) << b.json;
        EXPECT_NE(why.find(b.says), std::string::npos) << b.json << ": " << why;
        EXPECT_EQ(untouched.prefix, "plant") << b.json;
    }
    EXPECT_FALSE(LoadConfigFile((scratch.Path() / "missing.json").string(), options, why));
    // The keys are the options' names; the older spellings are still taken.
    const auto older = scratch.Write("older.json", R"({"client_id": "gw2", "password_file": "/p",
        "cert": "c.pem", "key": "k.pem", "claim-wait": 200})");
    ASSERT_TRUE(LoadConfigFile(older.string(), options, why)) << why;
    EXPECT_EQ(options.clientId, "gw2");
    EXPECT_EQ(options.passwordFile, "/p");
    EXPECT_EQ(options.cert, "c.pem");
    EXPECT_EQ(options.key, "k.pem");
    EXPECT_EQ(options.claimWaitMs, 200);

    // The command line: the subcommand wires up, and a password is never taken from it.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"serve", "--password", "secret", "--drive", "a=COM1"},
          std::vector<std::string>{"serve", "--drive", "a=COM1", "--interval", "5"}}) {
        CLI::App app;
        std::function<int()> run;
        AddServeCommand(app, run);
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        EXPECT_THROW(app.parse(reversed), CLI::ParseError) << arguments[1];
        EXPECT_FALSE(run) << arguments[1];
    }
}

// The adapter's settings go as the timing bounds do: a drive's own before those of every drive.
TEST(GatewayOptions, TheAdaptersSettingsForEveryDriveAndForOneDriveOfItsOwn) {
    testsupport::ScratchDir scratch;
    const auto config = scratch.Write("serve.json", R"({
        "low-latency": "on", "echo": "on",
        "drives": {"press": "COM4",
                   "saw": {"port": "/dev/serial/by-id/usb-QVT_Adapter_0042-if00-port0", "rs485": "rts-on-send",
                           "rs485-before": 2, "rs485-after": 15, "low-latency": "off", "echo": "auto"}}})");
    ServeOptions options;
    std::string why;
    ASSERT_TRUE(LoadConfigFile(config.string(), options, why)) << why;
    ASSERT_EQ(options.drives.size(), 2u);
    const LineSettings press =
        SettingsFor(options, options.drives[0].name == "press" ? options.drives[0] : options.drives[1]);
    const LineSettings saw =
        SettingsFor(options, options.drives[0].name == "saw" ? options.drives[0] : options.drives[1]);
    EXPECT_EQ(press.lowLatency, std::optional<std::string>("on"));
    EXPECT_FALSE(press.rs485 || press.rs485BeforeMs || press.rs485AfterMs);
    EXPECT_EQ(saw.rs485, std::optional<std::string>("rts-on-send"));
    EXPECT_EQ(saw.rs485BeforeMs, std::optional<int>(2));
    EXPECT_EQ(saw.rs485AfterMs, std::optional<int>(15));
    EXPECT_EQ(saw.lowLatency, std::optional<std::string>("off"));
    EXPECT_EQ(press.echo, std::optional<std::string>("on"));
    EXPECT_EQ(saw.echo, std::optional<std::string>("auto"));
}

TEST(GatewayOptions, LineSettingsForEveryDriveAndForOneDriveOfItsOwn) {
    testsupport::ScratchDir scratch;
    const auto config = scratch.Write("serve.json", R"({
        "think": 20, "lateness": 1500,
        "drives": {"press": "tcp://10.0.0.5:4001",
                   "saw": {"port": "COM3", "think": 5},
                   "lathe": {"port": "/dev/ttyUSB0", "lateness": 300, "think": 0}}})");
    ServeOptions options;
    std::string why;
    ASSERT_TRUE(LoadConfigFile(config.string(), options, why)) << why;
    struct Expected {
        const char* name;
        const char* port;
        int thinkMs, latenessMs;
    };
    const Expected expected[] = {
        {"press", "tcp://10.0.0.5:4001", 20, 1500}, // the options' own
        {"saw", "COM3", 5, 1500},                   // its think time, the options' lateness bound
        {"lathe", "/dev/ttyUSB0", 0, 300},          // both its own; 0 is a think time, not none
    };
    ASSERT_EQ(options.drives.size(), std::size(expected));
    for (const Expected& e : expected) {
        const auto drive = std::find_if(options.drives.begin(), options.drives.end(),
                                        [&](const DriveLine& line) { return line.name == e.name; });
        ASSERT_NE(drive, options.drives.end()) << e.name;
        EXPECT_EQ(drive->port, e.port) << e.name;
        const LineSettings settings = SettingsFor(options, *drive);
        EXPECT_EQ(settings.thinkMs, std::optional<int>(e.thinkMs)) << e.name;
        EXPECT_EQ(settings.latenessMs, std::optional<int>(e.latenessMs)) << e.name;
    }
    // Where nothing sets them, the port's own mapping or the port service's defaults hold.
    const LineSettings none = SettingsFor(ServeOptions{}, DriveLine{"a", "COM1"});
    EXPECT_FALSE(none.thinkMs || none.latenessMs);

    const std::pair<const char*, const char*> bad[] = {
        {R"({"think": 1001})", "think must be a whole number from 0 to 1000"},
        {R"({"drives": {"saw": {"port": "COM3", "rs485": "on"}}})",
         "drive saw: rs485 must be one of off, rts-on-send, rts-after-send"},
        {R"({"rs485-after": 1001})", "rs485-after must be a whole number from 0 to 1000"},
        {R"({"low-latency": true})", "low-latency must be one of auto, on, off"},
        {R"({"echo": "yes"})", "echo must be one of auto, on, off"},
        {R"({"lateness": 0})", "lateness must be a whole number from 1 to 5000"},
        {R"({"think": "20"})", "think must be a whole number"},
        {R"({"drives": {"saw": {"think": 5}}})", "the port of drive saw"},
        {R"({"drives": {"saw": {"port": "COM3", "thnk": 5}}})", "drive saw: unknown key \"thnk\""},
        {R"({"drives": {"saw": {"port": "COM3", "lateness": 9000}}})", "drive saw: lateness must be"},
    };
    for (const auto& [json, says] : bad) {
        ServeOptions untouched;
        const auto file = scratch.Write("bad.json", json);
        EXPECT_FALSE(LoadConfigFile(file.string(), untouched, why)) << json;
        EXPECT_NE(why.find(says), std::string::npos) << json << ": " << why;
        EXPECT_FALSE(untouched.line.thinkMs || untouched.line.latenessMs) << json;
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"serve", "--drive", "a=COM1", "--think", "1001"},
          std::vector<std::string>{"serve", "--drive", "a=COM1", "--lateness", "0"}}) {
        CLI::App app;
        std::function<int()> run;
        AddServeCommand(app, run);
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        EXPECT_THROW(app.parse(reversed), CLI::ParseError) << arguments[3];
    }
}

TEST(GatewayOptions, OptionsThatDoNotHoldTogether) {
    const auto with = [](auto change) {
        ServeOptions options;
        options.drives = {{"a", "COM1"}, {"b", "COM2"}};
        change(options);
        std::string why;
        return CheckOptions(options, why) ? std::string() : why;
    };
    EXPECT_EQ(with([](ServeOptions&) {}), "");
    EXPECT_NE(with([](ServeOptions& o) { o.drives.clear(); }).find("no drive"), std::string::npos);
    EXPECT_NE(with([](ServeOptions& o) { o.drives[1].name = "a"; }).find("two drives"), std::string::npos);
    EXPECT_NE(with([](ServeOptions& o) { o.prefix = "a//b"; }).find("prefix"), std::string::npos);
    EXPECT_EQ(with([](ServeOptions& o) { o.prefix = "plant/hall2"; }), "");
    EXPECT_EQ(with([](ServeOptions& o) { o.alpn = "mqtt"; }), "--alpn goes with an mqtts:// broker");
    EXPECT_EQ(with([](ServeOptions& o) {
                  o.broker = "mqtts://b";
                  o.alpn = "mqtt";
              }),
              "");
    EXPECT_EQ(with([](ServeOptions& o) { o.discovery = "openhab"; }),
              "--discovery is homeassistant: openhab");
    EXPECT_NE(with([](ServeOptions& o) {
                  o.discovery = "homeassistant";
                  o.discoveryPrefix = "ha/#";
              }).find("--discovery-prefix: "),
              std::string::npos);
    EXPECT_EQ(with([](ServeOptions& o) {
                  o.drives[1].writable = std::set<int>{1020, 3150};
              }),
              "drive b: writable 3150: 3150 is not writable");
    EXPECT_NE(with([](ServeOptions& o) { o.clientId = "gw#"; }).find("client id"), std::string::npos);
    EXPECT_NE(with([](ServeOptions& o) { o.ca = "ca.pem"; }).find("mqtts"), std::string::npos);
    EXPECT_NE(with([](ServeOptions& o) {
                  o.broker = "mqtts://b";
                  o.cert = "client.pem";
              }).find("--cert and --key go together"),
              std::string::npos);
    EXPECT_EQ(with([](ServeOptions& o) { o.writable = {1020, 2002, 65002}; }), "");
    EXPECT_EQ(with([](ServeOptions& o) { o.mqtt = "5"; }), "");
    EXPECT_EQ(with([](ServeOptions& o) { o.mqtt = "3"; }), "--mqtt is 3.1.1 or 5: 3");
    EXPECT_EQ(with([](ServeOptions& o) {
                  o.writable = {1020, 3150};
              }),
              "--writable 3150: 3150 is not writable");
    EXPECT_EQ(with([](ServeOptions& o) {
                  o.broker = "mqtts://b";
                  o.ca = "ca.pem";
              }),
              "");
}

TEST(GatewayOptions, ThePasswordComesFromItsFileOrTheEnvironmentOnly) {
    testsupport::ScratchDir scratch;
    ServeOptions options;
    std::string password, why;
    bool given = true;
    {
        testsupport::ScopedEnv none("QVT_MQTT_PASSWORD", nullptr);
        ASSERT_TRUE(ReadPassword(options, password, given, why));
        EXPECT_FALSE(given);
    }
    {
        testsupport::ScopedEnv fromEnvironment("QVT_MQTT_PASSWORD", "from-env");
        ASSERT_TRUE(ReadPassword(options, password, given, why));
        EXPECT_TRUE(given);
        EXPECT_EQ(password, "from-env");
        // The file wins; only its first line counts, without its line end.
        options.passwordFile = scratch.Write("password", "s3cret\r\nsecond line\n").string();
        ASSERT_TRUE(ReadPassword(options, password, given, why));
        EXPECT_EQ(password, "s3cret");
    }
    options.passwordFile = (scratch.Path() / "missing").string();
    EXPECT_FALSE(ReadPassword(options, password, given, why));
    EXPECT_NE(why.find("password file"), std::string::npos);
}

// A prefix of several levels is taken as a whole; a level that is empty or a wildcard would put the
// topics elsewhere or make them filters, and is refused with what is wrong.
TEST(GatewayOptions, APrefixOfSeveralLevelsAndTheLevelsRefused) {
    struct Case {
        const char* prefix;
        const char* says; // nullptr: taken
    };
    const Case cases[] = {
        {"qvt", nullptr},
        {"plant/hall2", nullptr},
        {"site/plant/hall2", nullptr},
        {"", "the prefix is empty"},
        {"/plant", "an empty level"},
        {"plant/", "an empty level"},
        {"plant//hall2", "an empty level"},
        {"plant/+/hall2", "level \"+\" holds a wildcard"},
        {"plant/#", "level \"#\" holds a wildcard"},
        {"plant/hall#2", "level \"hall#2\" holds a wildcard"},
        {"$SYS/plant", "starts with $"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(CheckTopicPrefix(c.prefix, why), c.says == nullptr) << c.prefix;
        if (c.says != nullptr) {
            EXPECT_NE(why.find(c.says), std::string::npos) << c.prefix << ": " << why;
        }
    }
    // The topics and what is taken from the others' topics hold with every level of the prefix.
    const Topics topics("plant/hall2");
    EXPECT_EQ(topics.State("press"), "plant/hall2/press/state");
    EXPECT_EQ(topics.WriteFilter("press"), "plant/hall2/press/write/+");
    EXPECT_EQ(topics.GatewayStates(), "plant/hall2/gateway/+/state");
    EXPECT_EQ(topics.GatewayOfState("plant/hall2/gateway/gw2/state"), "gw2");
    EXPECT_EQ(topics.GatewayOfState("plant/gateway/gw2/state"), "");
    EXPECT_EQ(topics.DriveOfOwner("plant/hall2/press/owner"), "press");
    EXPECT_EQ(topics.DriveOfOwner("plant/hall2/gateway/owner"), "");
    EXPECT_EQ(topics.DriveOfOwner("plant/hall3/press/owner"), "");
    const CommandTopic write = topics.Parse("plant/hall2/press/write/1020");
    EXPECT_EQ(write.kind, CommandTopic::Kind::Write);
    EXPECT_EQ(write.drive, "press");
    EXPECT_EQ(write.number, 1020);
    EXPECT_EQ(topics.Parse("plant/hall2/press/get/history").kind, CommandTopic::Kind::History);
    for (const char* other : {"plant/press/write/1020", "plant/hall2x/press/write/1020",
                              "plant/hall3/press/write/1020", "plant/hall2/write/1020"})
        EXPECT_EQ(topics.Parse(other).kind, CommandTopic::Kind::None) << other;
    // Two gateways under plant/hall2 and plant/hall3 have other default ids.
    ServeOptions hall2, hall3;
    hall2.prefix = "plant/hall2";
    hall3.prefix = "plant/hall3";
    hall2.drives = hall3.drives = {{"press", "COM1"}};
    EXPECT_NE(DefaultClientId(hall2, "h"), DefaultClientId(hall3, "h"));
    EXPECT_TRUE(IsTopicLevel(DefaultClientId(hall2, "h")));
}

// A drive's own poll list, interval and writable set in the file, else the file's global ones.
TEST(GatewayOptions, EachDriveItsOwnPollIntervalAndWritableElseTheGlobalOnes) {
    testsupport::ScratchDir scratch;
    const auto config = scratch.Write("serve.json", R"({
        "poll": "1000..1001", "interval": 500, "writable": [1020],
        "numbers": {"1020": {"name": "Speed", "unit": "rpm", "scale": 0.1}, "1003": {"name": "Load"}},
        "drives": {"press": "COM1",
                   "saw": {"port": "COM2", "poll": [1003, 1005], "interval": 50, "writable": "1020..1021",
                           "numbers": {"1020": {"name": "Feed", "unit": "mm/s", "min": 0, "max": 300,
                                                "step": 0.5}}},
                   "lathe": {"port": "COM3", "writable": []}}})");
    ServeOptions options;
    std::string why;
    ASSERT_TRUE(LoadConfigFile(config.string(), options, why)) << why;
    ASSERT_TRUE(CheckOptions(options, why)) << why;
    const auto drive = [&](const std::string& name) {
        const auto found = std::find_if(options.drives.begin(), options.drives.end(),
                                        [&](const DriveLine& line) { return line.name == name; });
        EXPECT_NE(found, options.drives.end()) << name;
        return ResolveDrive(options, *found);
    };
    const DriveSettings press = drive("press"), saw = drive("saw"), lathe = drive("lathe");
    EXPECT_EQ(press.poll, (std::vector<int>{1000, 1001}));
    EXPECT_EQ(press.intervalMs, 500);
    EXPECT_EQ(press.writable, std::set<int>{1020});
    EXPECT_EQ(saw.poll, (std::vector<int>{1003, 1005}));
    EXPECT_EQ(saw.intervalMs, 50);
    EXPECT_EQ(saw.writable, (std::set<int>{1020, 1021}));
    // An empty set of its own is none writable, not the global set.
    EXPECT_EQ(lathe.poll, (std::vector<int>{1000, 1001}));
    EXPECT_TRUE(lathe.writable.empty());
    // The numbers: the drive's own for a number, the global ones for the others.
    EXPECT_EQ(press.numbers.at(1020).name, "Speed");
    EXPECT_EQ(press.numbers.at(1020).scale, 0.1);
    EXPECT_EQ(saw.numbers.at(1020).name, "Feed");
    EXPECT_EQ(saw.numbers.at(1020).unit, "mm/s");
    EXPECT_EQ(saw.numbers.at(1020).scale, 1);
    EXPECT_EQ(saw.numbers.at(1020).max, std::optional<double>(300));
    EXPECT_EQ(saw.numbers.at(1003).name, "Load");

    const std::pair<const char*, const char*> bad[] = {
        {R"({"drives": {"saw": {"port": "COM2", "poll": [70000]}}})", "drive saw: not a parameter number"},
        {R"({"drives": {"saw": {"port": "COM2", "interval": 5}}})",
         "drive saw: interval must be a whole number from 10"},
        {R"({"drives": {"saw": {"port": "COM2", "writable": "x"}}})", "drive saw: not a parameter number"},
        {R"({"numbers": {"01020": {"name": "x"}}})", "numbers: not a parameter number"},
        {R"({"numbers": {"1020": "Speed"}})", "numbers: 1020 must be an object"},
        {R"({"numbers": {"1020": {"scale": 0}}})", "numbers: 1020: scale must not be 0"},
        {R"({"numbers": {"1020": {"unit": 5}}})", "numbers: 1020: unit must be a text"},
        {R"({"numbers": {"1020": {"label": "x"}}})", "numbers: 1020: unknown key \"label\""},
        {R"({"drives": {"saw": {"port": "COM2", "numbers": {"1020": {"step": 0}}}}})",
         "drive saw: numbers: 1020: step must be more than 0"},
    };
    for (const auto& [json, says] : bad) {
        ServeOptions untouched;
        const auto file = scratch.Write("bad.json", json);
        EXPECT_FALSE(LoadConfigFile(file.string(), untouched, why)) << json;
        EXPECT_NE(why.find(says), std::string::npos) << json << ": " << why;
    }
}

// The file's keys are the command line's long options: each option of qvt serve is a key of the file.
TEST(GatewayOptions, EveryLongOptionIsAKeyOfTheConfigurationFile) {
    CLI::App app;
    std::function<int()> run;
    AddServeCommand(app, run);
    testsupport::ScratchDir scratch;
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_subcommand("serve")->get_options())
        for (const std::string& name : option->get_lnames())
            if (name != "help" && name != "config") names.push_back(name);
    EXPECT_GE(names.size(), 25u);
    for (const std::string& name : names) {
        ServeOptions options;
        std::string why;
        const auto file = scratch.Write("one.json", nlohmann::json{{name, "x"}}.dump());
        LoadConfigFile(file.string(), options, why);
        EXPECT_EQ(why.find("unknown key"), std::string::npos) << name << ": " << why;
    }
    // "drive" as the option takes it, one NAME=PORT or a list of them; the new settings by their names.
    const auto config = scratch.Write("serve.json", R"({"drive": ["press=COM1", "saw=COM2"],
        "rs485": "rts-on-send", "discovery": "homeassistant", "discovery-prefix": "ha",
        "retain-values": true, "alpn": "mqtt"})");
    ServeOptions options;
    std::string why;
    ASSERT_TRUE(LoadConfigFile(config.string(), options, why)) << why;
    ASSERT_EQ(options.drives.size(), 2u);
    EXPECT_EQ(options.drives[1].name, "saw");
    EXPECT_EQ(options.line.rs485, std::optional<std::string>("rts-on-send"));
    EXPECT_EQ(options.discovery, "homeassistant");
    EXPECT_EQ(options.discoveryPrefix, "ha");
    EXPECT_TRUE(options.retainValues);
    EXPECT_EQ(options.alpn, "mqtt");
    const auto one = scratch.Write("one.json", R"({"drive": "press=COM1"})");
    ASSERT_TRUE(LoadConfigFile(one.string(), options, why)) << why;
    ASSERT_EQ(options.drives.size(), 1u);
    EXPECT_EQ(options.drives[0].port, "COM1");
    const auto notBool = scratch.Write("bad.json", R"({"retain-values": "yes"})");
    EXPECT_FALSE(LoadConfigFile(notBool.string(), options, why));
    EXPECT_NE(why.find("retain-values must be true or false"), std::string::npos) << why;
}

// The keys Home Assistant's MQTT discovery documents for a sensor and a number entity: one it does not
// know makes it refuse the whole config.
const std::set<std::string> kSensorKeys = {"availability",
                                           "availability_mode",
                                           "availability_template",
                                           "availability_topic",
                                           "device",
                                           "device_class",
                                           "enabled_by_default",
                                           "encoding",
                                           "entity_category",
                                           "expire_after",
                                           "force_update",
                                           "icon",
                                           "json_attributes_template",
                                           "json_attributes_topic",
                                           "last_reset_value_template",
                                           "name",
                                           "object_id",
                                           "origin",
                                           "payload_available",
                                           "payload_not_available",
                                           "qos",
                                           "state_class",
                                           "state_topic",
                                           "suggested_display_precision",
                                           "unique_id",
                                           "unit_of_measurement",
                                           "value_template"};
const std::set<std::string> kNumberKeys = {"availability",
                                           "availability_mode",
                                           "availability_template",
                                           "availability_topic",
                                           "command_template",
                                           "command_topic",
                                           "device",
                                           "device_class",
                                           "enabled_by_default",
                                           "encoding",
                                           "entity_category",
                                           "icon",
                                           "json_attributes_template",
                                           "json_attributes_topic",
                                           "max",
                                           "min",
                                           "mode",
                                           "name",
                                           "object_id",
                                           "optimistic",
                                           "origin",
                                           "payload_available",
                                           "payload_not_available",
                                           "payload_reset",
                                           "qos",
                                           "retain",
                                           "state_topic",
                                           "step",
                                           "unique_id",
                                           "unit_of_measurement",
                                           "value_template"};
const std::set<std::string> kDeviceKeys = {"configuration_url", "connections",    "hw_version", "identifiers",
                                           "manufacturer",      "model",          "model_id",   "name",
                                           "serial_number",     "suggested_area", "sw_version", "via_device"};

TEST(GatewayDiscovery, ASensorForAPolledNumberAndANumberEntityForAWritableOneAsTheSchemaHasThem) {
    DriveSettings settings;
    settings.poll = {1003, 1020, 1003};
    settings.writable = {1020, 1114};
    settings.numbers[1020] = {"Speed", "rpm", 0.1, std::nullopt, std::nullopt, std::nullopt};
    settings.numbers[1114] = {"Acknowledge", "", 1, 0, 1, 1};
    const Discovery discovery("homeassistant", "plant/hall2", "gw1");
    const std::string ident =
        R"({"variant":"QVT9","firmware_series":9,"firmware_revision":3,"history_size":168,"line":"COM1","gateway":"gw1"})";
    const std::vector<DiscoveryConfig> configs = discovery.Configs("press", settings, ident);
    std::map<std::string, nlohmann::json> byTopic;
    for (const DiscoveryConfig& config : configs)
        byTopic[config.topic] = nlohmann::json::parse(config.payload);
    ASSERT_EQ(byTopic.size(), 3u); // 1003 once, though polled twice
    const auto topic = [](const char* component, int number) {
        return std::string("homeassistant/") + component + "/plant_hall2_press/param_" +
               std::to_string(number) + "/config";
    };
    ASSERT_TRUE(byTopic.count(topic("sensor", 1003))) << configs[0].topic;
    ASSERT_TRUE(byTopic.count(topic("number", 1020)));
    ASSERT_TRUE(byTopic.count(topic("number", 1114)));
    std::set<std::string> uniqueIds;
    for (const auto& [where, config] : byTopic) {
        const bool number = where.find("/number/") != std::string::npos;
        for (const auto& [key, value] : config.items())
            EXPECT_TRUE((number ? kNumberKeys : kSensorKeys).count(key)) << where << ": " << key;
        EXPECT_TRUE(config["name"].is_string()) << where;
        ASSERT_TRUE(config["unique_id"].is_string()) << where;
        uniqueIds.insert(config["unique_id"].get<std::string>());
        // Available only while the drive and its gateway both are.
        EXPECT_EQ(config["availability_mode"], "all") << where;
        ASSERT_TRUE(config["availability"].is_array()) << where;
        ASSERT_EQ(config["availability"].size(), 2u) << where;
        EXPECT_EQ(config["availability"][0]["topic"], "plant/hall2/press/state") << where;
        EXPECT_EQ(config["availability"][1]["topic"], "plant/hall2/gateway/gw1/state") << where;
        for (const auto& entry : config["availability"]) {
            EXPECT_EQ(entry.value("payload_available", ""), "online") << where;
            EXPECT_EQ(entry.value("payload_not_available", ""), "offline") << where;
        }
        // The device from the drive's ident, the same in every config of the drive.
        const nlohmann::json& device = config["device"];
        for (const auto& [key, value] : device.items())
            EXPECT_TRUE(kDeviceKeys.count(key)) << where << ": device " << key;
        EXPECT_EQ(device["identifiers"], nlohmann::json::array({"plant_hall2_press"})) << where;
        EXPECT_EQ(device["name"], "press") << where;
        EXPECT_EQ(device["model"], "QVT9") << where;
        EXPECT_EQ(device["sw_version"], "9.3") << where;
        EXPECT_TRUE(config["origin"].contains("name")) << where;
        if (!number) {
            EXPECT_FALSE(config.contains("command_topic")) << where;
            continue;
        }
        EXPECT_TRUE(config["min"].is_number() && config["max"].is_number()) << where;
        EXPECT_LT(config["min"].get<double>(), config["max"].get<double>()) << where;
        EXPECT_GT(config["step"].get<double>(), 0) << where;
        EXPECT_TRUE(config["command_template"].is_string()) << where;
    }
    EXPECT_EQ(uniqueIds.size(), 3u);

    const nlohmann::json& load = byTopic[topic("sensor", 1003)];
    EXPECT_EQ(load["name"], "Parameter 1003");
    EXPECT_EQ(load["state_topic"], "plant/hall2/press/param/1003");
    EXPECT_EQ(load["value_template"], "{{ value_json.value }}");
    EXPECT_EQ(load["state_class"], "measurement");
    EXPECT_FALSE(load.contains("unit_of_measurement"));

    // Scaled both ways; the range is the field's, scaled.
    const nlohmann::json& speed = byTopic[topic("number", 1020)];
    EXPECT_EQ(speed["name"], "Speed");
    EXPECT_EQ(speed["unit_of_measurement"], "rpm");
    EXPECT_EQ(speed["state_topic"], "plant/hall2/press/param/1020");
    EXPECT_EQ(speed["command_topic"], "plant/hall2/press/write/1020");
    EXPECT_EQ(speed["value_template"], "{{ none if value_json.value is none else value_json.value * 0.1 }}");
    EXPECT_EQ(speed["command_template"], R"({"value": {{ (value / 0.1) | round(0) | int }}})");
    std::int64_t lowest = 0, highest = 0;
    ASSERT_TRUE(Discovery::RawRange(1020, lowest, highest));
    EXPECT_TRUE(qvtdevice::CheckWrite(1020, highest).ok());
    EXPECT_FALSE(qvtdevice::CheckWrite(1020, highest + 1).ok());
    EXPECT_TRUE(qvtdevice::CheckWrite(1020, lowest).ok());
    EXPECT_FALSE(qvtdevice::CheckWrite(1020, lowest - 1).ok());
    EXPECT_DOUBLE_EQ(speed["max"].get<double>(), static_cast<double>(highest) * 0.1);
    EXPECT_DOUBLE_EQ(speed["min"].get<double>(), static_cast<double>(lowest) * 0.1);
    EXPECT_DOUBLE_EQ(speed["step"].get<double>(), 0.1);
    // Not polled: no state to follow, and the configuration's own bounds.
    const nlohmann::json& acknowledge = byTopic[topic("number", 1114)];
    EXPECT_FALSE(acknowledge.contains("state_topic"));
    EXPECT_EQ(acknowledge["optimistic"], true);
    EXPECT_EQ(acknowledge["command_template"], R"({"value": {{ value | round(0) | int }}})");
    EXPECT_EQ(acknowledge["min"], 0);
    EXPECT_EQ(acknowledge["max"], 1);
    EXPECT_FALSE(Discovery::RawRange(3150, lowest, highest)); // not writable at all

    // The topics to withdraw are the topics published; nothing for another gateway's drive.
    std::vector<std::string> topics;
    for (const DiscoveryConfig& config : configs)
        topics.push_back(config.topic);
    EXPECT_EQ(discovery.ConfigTopics("press", settings), topics);
    EXPECT_TRUE(discovery.Configs("press", settings, R"({"variant":"QVT9","gateway":"gw2"})").empty());
    EXPECT_TRUE(discovery.Configs("press", settings, "not json").empty());
    EXPECT_EQ(discovery.StatusTopic(), "homeassistant/status");
    // A name with characters a discovery topic level may not hold.
    const Discovery plain("ha", "qvt", "gw1");
    const auto odd = plain.Configs("press.1 west", settings, ident);
    ASSERT_FALSE(odd.empty());
    EXPECT_EQ(odd[0].topic, "ha/sensor/qvt_press_1_west/param_1003/config");
}

TEST(GatewayOptions, TheHealthCountsEachDriveAndTheirSums) {
    GatewayHealth health;
    health.uptimeS = 12;
    health.connections = 3;
    health.repliesWaiting = 4;
    health.drives = {{"a", 10, 1, 2, 0}, {"b", 5, 0, 1, 3}};
    const auto time = WallClock::time_point(std::chrono::milliseconds(1798114611250LL));
    EXPECT_EQ(HealthJson(health, time),
              R"({"time":"2026-12-24T12:16:51.250Z","uptime":12,"reconnects":2,"replies_waiting":4,)"
              R"("polls":15,"poll_failures":1,"commands":3,"commands_waiting":3,"drives":{)"
              R"("a":{"polls":10,"poll_failures":1,"commands":2,"commands_waiting":0},)"
              R"("b":{"polls":5,"poll_failures":0,"commands":1,"commands_waiting":3}}})");
    health.connections = 0; // never connected: no reconnection either
    EXPECT_NE(HealthJson(health, time).find(R"("reconnects":0)"), std::string::npos);
}

// A configuration read again: a drive added later waits one settle time from then for the retained
// claims; a drive given up withdraws its claim, and a gateway that stood by takes it up at once although
// its owner stays online.
TEST(GatewayOptions, ADriveAddedLaterWaitsForItsClaimsAndAWithdrawnClaimFreesTheDrive) {
    using namespace std::chrono_literals;
    const auto start = Ownership::Clock::now();
    Ownership own("gw1", {"a"}, 100ms);
    own.Advance(start, true, 900);
    own.Advance(start + 100ms, true, 1000);
    own.Advance(start + 200ms, true, 1100);
    ASSERT_EQ(own.Served(), std::vector<std::string>{"a"});
    own.Add("b", start + 1000ms);
    EXPECT_TRUE(own.Advance(start + 1050ms, true, 1200).publish.empty()); // its claims may still come
    own.OnGatewayState("gw0", "online");
    own.OnClaim("b", R"({"gateway":"gw0","claimed":5})");
    const auto refused = own.Advance(start + 1100ms, true, 1300);
    ASSERT_EQ(refused.refuse.size(), 1u);
    EXPECT_EQ(refused.refuse[0].first, "b");
    // gw0 gives b up: its retained claim is cleared, while gw0 itself stays online.
    own.OnClaim("b", "");
    const auto reclaimed = own.Advance(start + 1200ms, true, 1400);
    EXPECT_EQ(reclaimed.reclaim, std::vector<std::string>{"b"});
    EXPECT_EQ(own.Advance(start + 1300ms, true, 1500).serve, std::vector<std::string>{"b"});
    // Given up here: true while this gateway held it, and it is gone from the inventory.
    EXPECT_TRUE(own.Remove("a"));
    EXPECT_FALSE(own.Remove("a"));
    EXPECT_EQ(own.Served(), std::vector<std::string>{"b"});
    EXPECT_FALSE(own.MayCommand("a"));
}

// What the command line makes of each option, over the file's own.
TEST(GatewayOptions, TheCommandLineOverTheFile) {
    testsupport::ScratchDir scratch;
    const auto config = scratch.Write("serve.json", R"({"drives": {"press": {"port": "COM1", "rs485": "off"}},
        "rs485": "off", "rs485-before": 1, "low-latency": "off", "discovery-prefix": "ha", "poll": [1]})");
    CLI::App app;
    std::function<int()> run;
    std::optional<ServeOptions> served;
    AddServeCommand(app, run, [&](const ServeOptions& options) {
        served = options;
        return 0;
    });
    std::vector<std::string> arguments = {"serve",
                                          "--config",
                                          config.string(),
                                          "--rs485",
                                          "rts-after-send",
                                          "--rs485-before",
                                          "3",
                                          "--rs485-after",
                                          "4",
                                          "--low-latency",
                                          "on",
                                          "--echo",
                                          "off",
                                          "--discovery",
                                          "homeassistant",
                                          "--retain-values",
                                          "--alpn",
                                          "mqtt",
                                          "--broker",
                                          "mqtts://b",
                                          "--prefix",
                                          "plant/hall2"};
    std::reverse(arguments.begin(), arguments.end());
    app.parse(arguments);
    ASSERT_TRUE(run);
    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->line.rs485, std::optional<std::string>("rts-after-send"));
    EXPECT_EQ(served->line.rs485BeforeMs, std::optional<int>(3));
    EXPECT_EQ(served->line.rs485AfterMs, std::optional<int>(4));
    EXPECT_EQ(served->line.lowLatency, std::optional<std::string>("on"));
    EXPECT_EQ(served->line.echo, std::optional<std::string>("off"));
    EXPECT_EQ(served->discovery, "homeassistant");
    EXPECT_EQ(served->discoveryPrefix, "ha"); // the file's, where the command line says nothing
    EXPECT_TRUE(served->retainValues);
    EXPECT_EQ(served->alpn, "mqtt");
    EXPECT_EQ(served->prefix, "plant/hall2");
    EXPECT_EQ(served->poll, std::vector<int>{1});
    // A drive's own setting still comes before the command line's for every drive.
    ASSERT_EQ(served->drives.size(), 1u);
    EXPECT_EQ(SettingsFor(*served, served->drives[0]).rs485, std::optional<std::string>("off"));
    // With a file, SIGHUP can read it again: the command line over it once more.
    ASSERT_TRUE(served->reload);
    scratch.Write("serve.json", R"({"drives": {"press": "COM1", "saw": "COM2"}, "poll": [2]})");
    ServeOptions reloaded = *served;
    std::string why;
    ASSERT_TRUE(served->reload(reloaded, why)) << why;
    EXPECT_EQ(reloaded.drives.size(), 2u);
    EXPECT_EQ(reloaded.poll, std::vector<int>{2});
    EXPECT_EQ(reloaded.line.rs485, std::optional<std::string>("rts-after-send"));
    EXPECT_TRUE(reloaded.reload);
    scratch.Write("serve.json", R"({"drives": {"a/b": "COM1"}})");
    EXPECT_FALSE(served->reload(reloaded, why));
    EXPECT_NE(why.find("a/b"), std::string::npos) << why;
    EXPECT_EQ(reloaded.drives.size(), 2u);
}

} // namespace
