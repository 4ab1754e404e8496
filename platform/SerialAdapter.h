// What the system shows of a serial device beyond the device itself: the stable names it gives it
// (/dev/serial/by-id/..., /dev/serial/by-path/...) and, for a USB serial adapter, the latency timer by
// whose tick its driver hands received bytes on. Read under roots that a test points at a tree of its own.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DeviceRoots {
    std::string dev = "/dev"; // the device folder: serial/by-id and serial/by-path under it
    std::string sys = "/sys"; // the kernel's view: bus/usb-serial/devices/<tty>/latency_timer under it
};

// The roots of this process: /dev and /sys, or the folders QVT_DEV_ROOT and QVT_SYSFS_ROOT named when
// they were first asked for (a test's tree for a whole process).
const DeviceRoots& ProcessDeviceRoots();

struct SerialAdapter {
    bool usbSerial = false;  // a USB serial adapter: the kernel's usb-serial bus holds its tty
    std::string tty;         // its kernel name (ttyUSB0), when it is one
    int latencyTimerMs = -1; // the driver's latency timer; -1 where the system does not show one
};

// The adapter behind a device path, its links followed one by one (a stable name leads to ttyUSB0).
// Nothing on a system that shows no such thing (Windows).
SerialAdapter AdapterBehind(const std::string& device, const DeviceRoots& roots);

struct StableName {
    std::string name;   // /dev/serial/by-id/usb-...-if00-port0
    std::string device; // where it points: /dev/ttyUSB0
};

// Every stable name of a serial device, by-id ones first, each in name order.
std::vector<StableName> StableSerialNames(const DeviceRoots& roots);

} // namespace platform
