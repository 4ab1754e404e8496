// Stable names and USB latency timers as the system shows them, in a tree of the test's own.
#include "platform/SerialAdapter.h"
#include "support/TestSupport.h"
#include "support/posix/AdapterTree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::AdapterBehind;
using platform::StableSerialNames;

TEST(SerialAdapter, TheLatencyTimerIsFoundBehindEveryNameOfAUsbAdapter) {
    testsupport::ScratchDir scratch;
    const testsupport::AdapterTree tree(scratch.Path());
    scratch.Write("pts3", "");
    const std::string ttyUSB0 = tree.Tty("ttyUSB0", (scratch.Path() / "pts3").string());
    tree.UsbSerial("ttyUSB0", 16);
    const std::string ttyUSB1 = tree.Tty("ttyUSB1", (scratch.Path() / "pts3").string());
    tree.UsbSerial("ttyUSB1", -1);
    const std::string byId = tree.StableName("by-id", "usb-QVT_Adapter_0042-if00-port0", "ttyUSB0");
    const std::string byPath = tree.StableName("by-path", "pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0");
    const std::string ttyS0 = tree.Tty("ttyS0", (scratch.Path() / "pts3").string());
    const struct {
        const char* name;
        std::string device;
        bool usbSerial;
        const char* tty;
        int latencyMs;
    } cases[] = {
        {"the tty itself", ttyUSB0, true, "ttyUSB0", 16},
        {"its by-id name", byId, true, "ttyUSB0", 16},
        {"its by-path name", byPath, true, "ttyUSB0", 16},
        {"a USB adapter whose driver has no latency timer", ttyUSB1, true, "ttyUSB1", -1},
        {"a UART", ttyS0, false, "", -1},
        {"nothing there", tree.Roots().dev + "/ttyUSB9", false, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::SerialAdapter adapter = AdapterBehind(c.device, tree.Roots());
        EXPECT_EQ(adapter.usbSerial, c.usbSerial);
        EXPECT_EQ(adapter.tty, c.tty);
        EXPECT_EQ(adapter.latencyTimerMs, c.latencyMs);
    }
}

TEST(SerialAdapter, StableNamesAreListedWithTheDeviceTheyPointTo) {
    testsupport::ScratchDir scratch;
    const testsupport::AdapterTree tree(scratch.Path());
    tree.StableName("by-path", "pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB0");
    tree.StableName("by-id", "usb-QVT_Adapter_0042-if00-port0", "ttyUSB0");
    tree.StableName("by-id", "usb-Other_Maker_7-if00-port0", "ttyUSB1");
    scratch.Write("dev/serial/by-id/not-a-link", "");
    const std::string dev = tree.Roots().dev;
    const auto names = StableSerialNames(tree.Roots());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].name, dev + "/serial/by-id/usb-Other_Maker_7-if00-port0");
    EXPECT_EQ(names[0].device, dev + "/ttyUSB1");
    EXPECT_EQ(names[1].name, dev + "/serial/by-id/usb-QVT_Adapter_0042-if00-port0");
    EXPECT_EQ(names[1].device, dev + "/ttyUSB0");
    EXPECT_EQ(names[2].name, dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    EXPECT_EQ(names[2].device, dev + "/ttyUSB0");

    testsupport::ScratchDir empty;
    EXPECT_TRUE(StableSerialNames({(empty.Path() / "dev").string(), (empty.Path() / "sys").string()}).empty())
        << "no serial folder: no names";
}

} // namespace
