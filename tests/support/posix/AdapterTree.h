// A device folder and a kernel view of the test's own, for the code that reads stable names and USB latency
// timers: links under dev/serial/by-id and by-path, ttys as links to the test's pseudo-terminals, and the
// usb-serial bus's devices with their latency_timer files.
#pragma once

#include "platform/SerialAdapter.h"

#include <filesystem>
#include <string>

namespace testsupport {

class AdapterTree {
public:
    explicit AdapterTree(const std::filesystem::path& root);

    const platform::DeviceRoots& Roots() const { return roots_; }
    // dev/<tty>, a link to the device that stands for it (a pseudo-terminal); made again if it exists.
    std::string Tty(const std::string& tty, const std::string& device) const;
    // dev/serial/<kind>/<name>, pointing at ../../<tty> as udev makes it; made again if it exists.
    std::string StableName(const std::string& kind, const std::string& name, const std::string& tty) const;
    // sys/bus/usb-serial/devices/<tty>, with a latency_timer file unless ms is negative.
    void UsbSerial(const std::string& tty, int latencyMs) const;
    void SetLatency(const std::string& tty, int latencyMs) const;
    std::string LatencyText(const std::string& tty) const;

private:
    platform::DeviceRoots roots_;
};

} // namespace testsupport
