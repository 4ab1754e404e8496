// What a device line asks of its adapter's driver (RS-485 direction control, low latency) and what it then
// runs at, seen through the driver's ioctls: a double records each request and plays a driver that takes or
// refuses it. The device is a pseudo-terminal behind a ttyUSB0 link of the test's own tree, whose kernel
// view shows its latency timer.
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "portservice/Endpoint.h"
#include "portservice/PortService.h"
#include "portservice/posix/DeviceSystem.h"
#include "support/TestSupport.h"
#include "support/posix/AdapterTree.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using portservice::OpenFailure;
using portservice::PortService;
using std::chrono::milliseconds;

// A serial driver as the test plays it: what it holds, what it refuses (an errno, 0 for nothing), and
// every request that sets something, as text.
class DriverDouble final : public portservice::SerialControl {
public:
    int refuseRs485Get = 0, refuseRs485Set = 0, refuseSerialSet = 0;
    unsigned mostDelayMs = 100;   // Linux cuts longer RS-485 delays to this
    bool dropsRs485Level = false; // keeps RS-485 mode but not the RTS level asked
    bool keepsLowLatency = true;
    std::function<void()> onLowLatency; // the driver sets its latency timer as it takes low latency
    serial_rs485 rs485{};
    serial_struct serial{};
    std::vector<std::string> requests;

    int GetRs485(int, serial_rs485& config) override {
        if (refuseRs485Get != 0) return refuseRs485Get;
        config = rs485;
        return 0;
    }
    int SetRs485(int, serial_rs485& config) override {
        char text[96];
        std::snprintf(text, sizeof text, "TIOCSRS485 flags 0x%x before %u after %u", config.flags,
                      config.delay_rts_before_send, config.delay_rts_after_send);
        requests.emplace_back(text);
        if (refuseRs485Set != 0) return refuseRs485Set;
        rs485 = config;
        if (dropsRs485Level)
            rs485.flags &= ~static_cast<__u32>(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND);
        rs485.delay_rts_before_send = std::min(rs485.delay_rts_before_send, mostDelayMs);
        rs485.delay_rts_after_send = std::min(rs485.delay_rts_after_send, mostDelayMs);
        return 0;
    }
    int GetSerial(int, serial_struct& info) override {
        info = serial;
        return 0;
    }
    int SetSerial(int, serial_struct& info) override {
        char text[64];
        std::snprintf(text, sizeof text, "TIOCSSERIAL flags 0x%x", static_cast<unsigned>(info.flags));
        requests.emplace_back(text);
        if (refuseSerialSet != 0) return refuseSerialSet;
        const bool lowLatency = (info.flags & ASYNC_LOW_LATENCY) != 0;
        serial = info;
        if (!keepsLowLatency) serial.flags &= ~ASYNC_LOW_LATENCY;
        if (lowLatency && keepsLowLatency && onLowLatency) onLowLatency();
        return 0;
    }
};

class AdapterControl : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        pty_ = name;
        ttyUSB0_ = tree_.Tty("ttyUSB0", pty_);
        tree_.UsbSerial("ttyUSB0", 16);
        byId_ = tree_.StableName("by-id", "usb-QVT_Adapter_0042-if00-port0", "ttyUSB0");
        driver_.serial.flags = 0x1000; // ASYNC_SKIP_TEST, say: what else the driver holds stays
        driver_.onLowLatency = [this] { tree_.SetLatency("ttyUSB0", 1); };
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    std::unique_ptr<portservice::Line> Open(const std::string& device, const std::string& settings,
                                            OpenFailure& failure, std::string& why) {
        const auto endpoint = portservice::Endpoint::Parse(device + settings);
        if (!endpoint) {
            ADD_FAILURE() << "not an endpoint: " << settings;
            return nullptr;
        }
        return portservice::OpenDeviceLineOn(endpoint->device, endpoint->options, failure, why,
                                             {driver_, tree_.Roots()});
    }

    testsupport::ScratchDir scratch_;
    testsupport::AdapterTree tree_{scratch_.Path()};
    DriverDouble driver_;
    int master_ = -1, slave_ = -1;
    std::string pty_, ttyUSB0_, byId_;
};

// Each row: the line's options, the driver, the requests it sees, and what the line then runs at (its
// facts for the trace, its tick) or why it was refused.
TEST_F(AdapterControl, TheDriverIsAskedWhatTheOptionsSayAndTheLineTellsWhatItRunsAt) {
    struct Case {
        const char* name;
        const char* settings;
        std::function<void(DriverDouble&)> driver;
        bool usbName; // the stable name of the USB adapter, else the pseudo-terminal itself
        std::vector<std::string> requests;
        const char* facts; // when it opened
        int tickMs;
        const char* why; // when it was refused
    };
    const auto asIs = [](DriverDouble&) {};
    const Case cases[] = {
        {"a USB adapter is asked for low latency by default",
         "",
         asIs,
         true,
         {"TIOCSSERIAL flags 0x3000"},
         "USB latency 1 ms (low latency)",
         0,
         nullptr},
        {"a driver that refuses it: the line runs at its 16 ms tick",
         "",
         [](DriverDouble& d) { d.refuseSerialSet = EINVAL; },
         true,
         {"TIOCSSERIAL flags 0x3000"},
         "USB latency 16 ms (low latency refused)",
         16,
         nullptr},
        {"a driver that takes it and does not keep it",
         "",
         [](DriverDouble& d) { d.keepsLowLatency = false; },
         true,
         {"TIOCSSERIAL flags 0x3000"},
         "USB latency 16 ms (low latency refused)",
         16,
         nullptr},
        {"low latency required and refused",
         ";low-latency=on",
         [](DriverDouble& d) { d.refuseSerialSet = EPERM; },
         true,
         {"TIOCSSERIAL flags 0x3000"},
         nullptr,
         0,
         "the driver refused low latency (Operation not permitted)"},
        {"low latency never asked", ";low-latency=off", asIs, true, {}, "USB latency 16 ms", 16, nullptr},
        {"not a USB adapter: not asked by default", "", asIs, false, {}, "", 0, nullptr},
        {"RTS on send with its delays, what else the driver holds kept",
         ";rs485=rts-on-send;rs485-before=2;rs485-after=15;low-latency=off",
         [](DriverDouble& d) { d.rs485.flags = SER_RS485_RX_DURING_TX; },
         true,
         {"TIOCSRS485 flags 0x13 before 2 after 15"},
         "USB latency 16 ms, RS-485 RTS on send, 2 ms before and 15 ms after send",
         16,
         nullptr},
        {"RTS after send",
         ";rs485=rts-after-send",
         asIs,
         false,
         {"TIOCSRS485 flags 0x5 before 0 after 0"},
         "RS-485 RTS after send",
         0,
         nullptr},
        {"a driver without RS-485",
         ";rs485=rts-on-send",
         [](DriverDouble& d) { d.refuseRs485Get = d.refuseRs485Set = ENOTTY; },
         false,
         {"TIOCSRS485 flags 0x3 before 0 after 0"},
         nullptr,
         0,
         "the driver does not take RS-485 direction control (Inappropriate ioctl for device)"},
        {"a driver that refuses the request itself",
         ";rs485=rts-on-send",
         [](DriverDouble& d) { d.refuseRs485Set = EBUSY; },
         false,
         {"TIOCSRS485 flags 0x3 before 0 after 0"},
         nullptr,
         0,
         "the driver refused RS-485 RTS on send (Device or resource busy)"},
        {"a driver that cuts a delay",
         ";rs485=rts-on-send;rs485-before=500",
         asIs,
         false,
         {"TIOCSRS485 flags 0x3 before 500 after 0"},
         nullptr,
         0,
         "the driver keeps RS-485 delays of 100 ms before and 0 ms after send, not 500 ms and 0 ms"},
        {"a driver that drops the RTS level",
         ";rs485=rts-after-send",
         [](DriverDouble& d) { d.dropsRs485Level = true; },
         false,
         {"TIOCSRS485 flags 0x5 before 0 after 0"},
         nullptr,
         0,
         "the driver did not keep RS-485 RTS after send"},
        {"RS-485 off on a driver in RS-485 mode",
         ";rs485=off",
         [](DriverDouble& d) { d.rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND; },
         false,
         {"TIOCSRS485 flags 0x2 before 0 after 0"},
         "RS-485 off",
         0,
         nullptr},
        {"RS-485 off on a driver without it: nothing to ask",
         ";rs485=off",
         [](DriverDouble& d) { d.refuseRs485Get = ENOTTY; },
         false,
         {},
         "",
         0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = DriverDouble();
        driver_.serial.flags = 0x1000;
        driver_.onLowLatency = [this] { tree_.SetLatency("ttyUSB0", 1); };
        tree_.SetLatency("ttyUSB0", 16);
        c.driver(driver_);
        OpenFailure failure = OpenFailure::None;
        std::string why;
        const auto line = Open(c.usbName ? byId_ : pty_, c.settings, failure, why);
        EXPECT_EQ(driver_.requests, c.requests);
        if (c.why != nullptr) {
            EXPECT_EQ(line, nullptr);
            EXPECT_EQ(failure, OpenFailure::Option);
            EXPECT_EQ(why, c.why);
            continue;
        }
        ASSERT_NE(line, nullptr) << why;
        EXPECT_EQ(line->Facts(), c.facts);
        EXPECT_EQ(line->Timing().tick, milliseconds(c.tickMs));
    }
}

// The port service says what the line runs at when it opens, and why it was refused, in the trace and in
// the error information the host reads.
std::unique_ptr<portservice::Line> OpenOnTheDouble(const portservice::Endpoint& endpoint,
                                                   OpenFailure& failure, std::string& why, milliseconds);
DriverDouble* theDriver = nullptr;
const platform::DeviceRoots* theRoots = nullptr;

std::unique_ptr<portservice::Line> OpenOnTheDouble(const portservice::Endpoint& endpoint,
                                                   OpenFailure& failure, std::string& why, milliseconds) {
    return portservice::OpenDeviceLineOn(endpoint.device, endpoint.options, failure, why,
                                         {*theDriver, *theRoots});
}

TEST_F(AdapterControl, TheTraceSaysWhatTheLineRunsAtAndARefusalSaysWhy) {
    theDriver = &driver_;
    theRoots = &tree_.Roots();
    const auto tracePath = scratch_.Path() / "frames.log";
    testsupport::ScopedEnv trace("QVT_TRACE", tracePath.string().c_str());
    driver_.refuseSerialSet = EINVAL;
    {
        testsupport::ScopedEnv com3("QVT_PORT_COM3", (byId_ + ";rs485=rts-on-send").c_str());
        PortService service(&OpenOnTheDouble);
        ASSERT_EQ(service.Open(platform::AsOleText(u"COM:3,9600,E,8,1")), S_OK);
    }
    {
        testsupport::ScopedEnv com3("QVT_PORT_COM3", (byId_ + ";low-latency=on").c_str());
        PortService service(&OpenOnTheDouble);
        EXPECT_EQ(service.Open(platform::AsOleText(u"COM:3,9600,E,8,1")), PortService::kBadSettings);
        EXPECT_EQ(platform::WideToAnsi(platform::TakeErrorDescription()),
                  "COM3 -> " + byId_ + ": the driver refused low latency (Invalid argument)");
    }
    std::istringstream lines(testsupport::ReadFileBytes(tracePath));
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);)
        events.push_back(line.substr(line.find(' ') + 1));
    const std::vector<std::string> expected = {
        "open COM3 -> " + byId_ + " 9600 8E1, USB latency 16 ms (low latency refused), RS-485 RTS on send",
        "close COM3 -> " + byId_,
        "open failed COM3 -> " + byId_ + ": the driver refused low latency (Invalid argument)",
    };
    EXPECT_EQ(events, expected);
}

// The system's own driver of a pseudo-terminal has neither: what is required is refused, what is asked by
// default is not asked of a line that is no USB adapter.
TEST_F(AdapterControl, APseudoTerminalRefusesWhatIsRequiredOfItsDriver) {
    const struct {
        const char* settings;
        const char* why; // null: it opens
    } cases[] = {
        {";rs485=rts-on-send",
         "the driver does not take RS-485 direction control (Inappropriate ioctl for device)"},
        {";low-latency=on", "the driver refused low latency (Inappropriate ioctl for device)"},
        {";rs485=off", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto endpoint = portservice::Endpoint::Parse(pty_ + c.settings);
        ASSERT_TRUE(endpoint);
        OpenFailure failure = OpenFailure::None;
        std::string why;
        const auto line = portservice::OpenDeviceLine(endpoint->device, endpoint->options, failure, why);
        if (c.why == nullptr) {
            EXPECT_NE(line, nullptr) << why;
            continue;
        }
        EXPECT_EQ(line, nullptr);
        EXPECT_EQ(why, c.why);
    }
}

} // namespace
