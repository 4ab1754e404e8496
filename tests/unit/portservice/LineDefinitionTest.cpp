#include "portservice/LineDefinition.h"
#include "portservice/Endpoint.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using portservice::Endpoint;
using portservice::LineDefinition;
using portservice::LineOptions;

TEST(LineDefinition, ReadsThePortAndAcceptsOnlyTheDrivesFormat) {
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    const Case cases[] = {
        {"COM:3,9600,E,8,1", 3},
        {"COM3,9600,E,8,1", 3},
        {"COM:1,9600,E,8,1", 1},
        {"com:12,9600,e,8,1", 12},
        {"COM:256,9600,E,8,1", 256},
        {"COM:257,9600,E,8,1", std::nullopt},
        {"COM:0,9600,E,8,1", std::nullopt},
        {"COM:03,9600,E,8,1", std::nullopt},
        {"COM:,9600,E,8,1", std::nullopt},
        {"COM:x,9600,E,8,1", std::nullopt},
        {"COM:-1,9600,E,8,1", std::nullopt},
        {"COM: 3,9600,E,8,1", std::nullopt},
        {"COM::3,9600,E,8,1", std::nullopt},
        {"LPT:1,9600,E,8,1", std::nullopt},
        {"COM:3", std::nullopt},
        {"COM:3,", std::nullopt},
        {"COM:3,19200,E,8,1", std::nullopt},
        {"COM:3,9600,N,8,1", std::nullopt},
        {"COM:3,9600,O,8,1", std::nullopt},
        {"COM:3,9600,E,7,1", std::nullopt},
        {"COM:3,9600,E,8,2", std::nullopt},
        {"COM:3,9600,E,8,1,", std::nullopt},
        {"COM:3,9600,E,8,1 ", std::nullopt},
        {"COM:3,9600,E,8", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LineDefinition::ParsePort(c.text), c.port);
    }
}

TEST(Endpoint, TellsDevicesFromTcpServers) {
    struct Case {
        const char* text;
        bool valid;
        Endpoint::Kind kind;
        const char* device;
        const char* host;
        int tcpPort;
        const char* key;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", true, Endpoint::Kind::Device, "/dev/ttyUSB0", "", 0, "/dev/ttyUSB0"},
        {"\\\\.\\COM12", true, Endpoint::Kind::Device, "\\\\.\\COM12", "", 0, "\\\\.\\COM12"},
        {"tcp://127.0.0.1:4000", true, Endpoint::Kind::Tcp, "", "127.0.0.1", 4000, "tcp://127.0.0.1:4000"},
        {"tcp://drive-gateway:65535", true, Endpoint::Kind::Tcp, "", "drive-gateway", 65535,
         "tcp://drive-gateway:65535"},
        {"tcp://[::1]:4000", true, Endpoint::Kind::Tcp, "", "::1", 4000, "tcp://::1:4000"},
        {"tcp://127.0.0.1:0", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"tcp://127.0.0.1:65536", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"tcp://127.0.0.1:", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"tcp://127.0.0.1", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"tcp://:4000", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"tcp://[]:4000", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"tcp://host:40a0", false, Endpoint::Kind::Device, "", "", 0, ""},
        // A serial server that sets its line: the same host and port rules, its own key.
        {"rfc2217://127.0.0.1:2217", true, Endpoint::Kind::Rfc2217, "", "127.0.0.1", 2217,
         "rfc2217://127.0.0.1:2217"},
        {"rfc2217://[::1]:2217;parity=any", true, Endpoint::Kind::Rfc2217, "", "::1", 2217,
         "rfc2217://::1:2217"},
        {"rfc2217://127.0.0.1", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"rfc2217://:2217", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"", false, Endpoint::Kind::Device, "", "", 0, ""},
        // Settings of the line follow the endpoint; they are not part of what names the line.
        {"/dev/ttyUSB0;think=20;lateness=1500", true, Endpoint::Kind::Device, "/dev/ttyUSB0", "", 0,
         "/dev/ttyUSB0"},
        {"tcp://127.0.0.1:4000;think=5", true, Endpoint::Kind::Tcp, "", "127.0.0.1", 4000,
         "tcp://127.0.0.1:4000"},
        {"/dev/ttyUSB0;", true, Endpoint::Kind::Device, "/dev/ttyUSB0", "", 0, "/dev/ttyUSB0"},
        {"/dev/ttyUSB0;speed=20", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"/dev/ttyUSB0;think", false, Endpoint::Kind::Device, "", "", 0, ""},
        {"/dev/ttyUSB0;think=2o", false, Endpoint::Kind::Device, "", "", 0, ""},
        {";think=20", false, Endpoint::Kind::Device, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = Endpoint::Parse(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(endpoint->kind, c.kind);
        EXPECT_EQ(endpoint->device, c.device);
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->tcpPort, c.tcpPort);
        EXPECT_EQ(endpoint->Key(), c.key);
    }
}

TEST(Endpoint, SettingsOfTheLineAreKeptWithinTheirBounds) {
    using std::chrono::milliseconds;
    const auto set = Endpoint::Parse("/dev/ttyUSB0;think=20;lateness=1500;quiet=22");
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->bounds.quiet, milliseconds(22));
    EXPECT_EQ(set->bounds.Think(), milliseconds(20));
    EXPECT_EQ(set->bounds.Lateness(milliseconds(100)), milliseconds(1500));
    const auto plain = Endpoint::Parse("/dev/ttyUSB0");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->bounds.Think(), milliseconds(50));
    // Four timeouts by default, never more than five seconds, however long the timeout.
    EXPECT_EQ(plain->bounds.Lateness(milliseconds(300)), milliseconds(1200));
    EXPECT_EQ(plain->bounds.Lateness(milliseconds(65000)), milliseconds(5000));
    const auto large = Endpoint::Parse("/dev/ttyUSB0;think=900000;lateness=900000");
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->bounds.Think(), milliseconds(1000));
    EXPECT_EQ(large->bounds.Lateness(milliseconds(100)), milliseconds(5000));
}

TEST(Endpoint, ASerialServerWithoutParityIsTakenOnlyWhenTheLineSaysSo) {
    struct Case {
        const char* text;
        bool valid;
        bool anyParity;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:2217", true, false},
        {"rfc2217://127.0.0.1:2217;parity=any", true, true},
        {"rfc2217://127.0.0.1:2217;parity=even;think=5", true, false},
        {"rfc2217://127.0.0.1:2217;parity=none", false, false},
        {"rfc2217://127.0.0.1:2217;parity=", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = Endpoint::Parse(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(endpoint->options.anyParity, c.anyParity);
        }
    }
}

TEST(Endpoint, TheAdaptersEchoIsJudgedUnlessTheLineSaysSo) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<LineOptions::Echo> echo;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", true, std::nullopt},
        {"/dev/ttyUSB0;echo=on;think=5", true, LineOptions::Echo::On},
        {"tcp://127.0.0.1:4000;echo=off", true, LineOptions::Echo::Off},
        {"/dev/ttyUSB0;echo=auto", true, LineOptions::Echo::Auto},
        {"/dev/ttyUSB0;echo=yes", false, LineOptions::Echo::Auto},
        {"/dev/ttyUSB0;echo=", false, LineOptions::Echo::Auto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = Endpoint::Parse(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(endpoint->options.echo, c.echo);
        }
    }
}

// The adapter's direction control and latency: each text as it is read, or refused when the line could not
// carry it out (delays without the direction control they time, a device's ioctls asked of a TCP server).
TEST(Endpoint, TheAdaptersDirectionControlAndLatencyAreReadOrRefused) {
    using std::chrono::milliseconds;
    using Rs485 = LineOptions::Rs485;
    using LowLatency = LineOptions::LowLatency;
    struct Case {
        const char* text;
        bool valid;
        Rs485 rs485;
        int beforeMs, afterMs;
        LowLatency lowLatency;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", true, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"/dev/ttyUSB0;rs485=rts-on-send", true, Rs485::RtsOnSend, 0, 0, LowLatency::Auto},
        {"/dev/ttyS1;rs485=rts-after-send;rs485-before=2;rs485-after=15", true, Rs485::RtsAfterSend, 2, 15,
         LowLatency::Auto},
        {"/dev/ttyS1;rs485-after=3;rs485=rts-on-send", true, Rs485::RtsOnSend, 0, 3, LowLatency::Auto},
        {"/dev/ttyS1;rs485=off", true, Rs485::Off, 0, 0, LowLatency::Auto},
        {"/dev/ttyUSB0;low-latency=on", true, Rs485::Unset, 0, 0, LowLatency::On},
        {"/dev/ttyUSB0;low-latency=off;echo=on", true, Rs485::Unset, 0, 0, LowLatency::Off},
        {"/dev/serial/by-id/usb-FT232R_USB_UART_A10K5Z3Q-if00-port0;low-latency=auto", true, Rs485::Unset, 0,
         0, LowLatency::Auto},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0;rs485=rts-on-send", true, Rs485::RtsOnSend,
         0, 0, LowLatency::Auto},
        {"tcp://127.0.0.1:4000;low-latency=off", true, Rs485::Unset, 0, 0, LowLatency::Off},
        {"/dev/ttyS1;rs485=on", false, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"/dev/ttyS1;rs485-before=2", false, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"/dev/ttyS1;rs485=off;rs485-after=2", false, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"/dev/ttyS1;rs485=rts-on-send;rs485-before=x", false, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"/dev/ttyUSB0;low-latency=1", false, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"tcp://127.0.0.1:4000;rs485=rts-on-send", false, Rs485::Unset, 0, 0, LowLatency::Auto},
        {"tcp://127.0.0.1:4000;low-latency=on", false, Rs485::Unset, 0, 0, LowLatency::Auto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = Endpoint::Parse(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(endpoint->options.rs485, c.rs485);
        EXPECT_EQ(endpoint->options.rs485Before, milliseconds(c.beforeMs));
        EXPECT_EQ(endpoint->options.rs485After, milliseconds(c.afterMs));
        EXPECT_EQ(endpoint->options.lowLatency, c.lowLatency);
        if (endpoint->kind == Endpoint::Kind::Device) {
            EXPECT_EQ(endpoint->Key(), std::string(c.text).substr(0, std::string(c.text).find(';')))
                << "a stable name is the line's key as written";
        }
    }
}

} // namespace
