#include "support/posix/AdapterTree.h"

#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

AdapterTree::AdapterTree(const fs::path& root) {
    roots_.dev = (root / "dev").string();
    roots_.sys = (root / "sys").string();
    fs::create_directories(fs::path(roots_.dev) / "serial" / "by-id");
    fs::create_directories(fs::path(roots_.dev) / "serial" / "by-path");
    fs::create_directories(fs::path(roots_.sys) / "bus" / "usb-serial" / "devices");
}

std::string AdapterTree::Tty(const std::string& tty, const std::string& device) const {
    const fs::path link = fs::path(roots_.dev) / tty;
    fs::remove(link);
    fs::create_symlink(device, link);
    return link.string();
}

std::string AdapterTree::StableName(const std::string& kind, const std::string& name,
                                    const std::string& tty) const {
    const fs::path link = fs::path(roots_.dev) / "serial" / kind / name;
    fs::remove(link);
    fs::create_symlink(fs::path("..") / ".." / tty, link);
    return link.string();
}

void AdapterTree::UsbSerial(const std::string& tty, int latencyMs) const {
    fs::create_directories(fs::path(roots_.sys) / "bus" / "usb-serial" / "devices" / tty);
    if (latencyMs >= 0) SetLatency(tty, latencyMs);
}

void AdapterTree::SetLatency(const std::string& tty, int latencyMs) const {
    std::ofstream(fs::path(roots_.sys) / "bus" / "usb-serial" / "devices" / tty / "latency_timer")
        << latencyMs << "\n";
}

std::string AdapterTree::LatencyText(const std::string& tty) const {
    std::ifstream in(fs::path(roots_.sys) / "bus" / "usb-serial" / "devices" / tty / "latency_timer");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
