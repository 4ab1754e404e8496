// Linux: udev's links under /dev/serial, and the usb-serial bus in sysfs, whose drivers with a latency
// timer (ftdi_sio) show it as a file of the tty's device.
#include "platform/SerialAdapter.h"

#include "platform/Environment.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// A chain of links longer than this is a loop.
constexpr int kMostLinks = 16;

// Where a link points, as a path: a relative target is read from the link's own folder.
fs::path LinkTarget(const fs::path& link, std::error_code& error) {
    const fs::path target = fs::read_symlink(link, error);
    if (error) return {};
    return target.is_absolute() ? target.lexically_normal()
                                : (link.parent_path() / target).lexically_normal();
}

int ReadMilliseconds(const fs::path& file) {
    std::ifstream in(file);
    int value = -1;
    if (!(in >> value) || value < 0) return -1;
    return value;
}

} // namespace

const DeviceRoots& ProcessDeviceRoots() {
    static const DeviceRoots roots = [] {
        DeviceRoots read;
        if (auto dev = GetEnv("QVT_DEV_ROOT"); dev && !dev->empty()) read.dev = *dev;
        if (auto sys = GetEnv("QVT_SYSFS_ROOT"); sys && !sys->empty()) read.sys = *sys;
        return read;
    }();
    return roots;
}

SerialAdapter AdapterBehind(const std::string& device, const DeviceRoots& roots) {
    SerialAdapter adapter;
    const fs::path bus = fs::path(roots.sys) / "bus" / "usb-serial" / "devices";
    fs::path at = fs::path(device).lexically_normal();
    for (int step = 0; step <= kMostLinks; ++step) {
        // Each name along the way may be the tty's: the kernel's, or a link that stands for it.
        std::error_code error;
        const fs::path tty = bus / at.filename();
        if (!at.filename().empty() && fs::exists(tty, error)) {
            adapter.usbSerial = true;
            adapter.tty = at.filename().string();
            adapter.latencyTimerMs = ReadMilliseconds(tty / "latency_timer");
            return adapter;
        }
        if (!fs::is_symlink(at, error)) break;
        at = LinkTarget(at, error);
        if (error) break;
    }
    return adapter;
}

std::vector<StableName> StableSerialNames(const DeviceRoots& roots) {
    std::vector<StableName> names;
    for (const char* kind : {"by-id", "by-path"}) {
        std::error_code error;
        const fs::path folder = fs::path(roots.dev) / "serial" / kind;
        std::vector<StableName> found;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            std::error_code linkError;
            if (!entry->is_symlink(linkError)) continue;
            const fs::path target = LinkTarget(entry->path(), linkError);
            if (linkError) continue;
            found.push_back({entry->path().string(), target.string()});
        }
        std::sort(found.begin(), found.end(),
                  [](const StableName& a, const StableName& b) { return a.name < b.name; });
        names.insert(names.end(), found.begin(), found.end());
    }
    return names;
}

} // namespace platform
