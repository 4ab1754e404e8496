#include "host/AdapterModes.h"

#include <iterator>
#include <optional>
#include <utility>

namespace qvtdevice {

namespace {

using Options = OpenOptions;

constexpr std::pair<const char*, Options::Echo> kEchoModes[] = {
    {"auto", Options::Echo::Auto}, {"on", Options::Echo::On}, {"off", Options::Echo::Off}};
constexpr std::pair<const char*, Options::Rs485> kRs485Modes[] = {
    {"off", Options::Rs485::Off},
    {"rts-on-send", Options::Rs485::RtsOnSend},
    {"rts-after-send", Options::Rs485::RtsAfterSend}};
constexpr std::pair<const char*, Options::LowLatency> kLowLatencyModes[] = {
    {"auto", Options::LowLatency::Auto}, {"on", Options::LowLatency::On}, {"off", Options::LowLatency::Off}};

template <typename Mode, std::size_t N>
const char* NameIn(const std::pair<const char*, Mode> (&modes)[N], Mode mode) {
    for (const auto& [name, each] : modes)
        if (each == mode) return name;
    return "";
}

template <typename Mode, std::size_t N>
bool Take(const std::pair<const char*, Mode> (&modes)[N], const std::string& text, std::optional<Mode>& into,
          std::string& why, const char* setting) {
    std::string names;
    for (const auto& [name, mode] : modes) {
        if (text == name) {
            into = mode;
            return true;
        }
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    why = std::string(setting) + " is one of " + names + ", not '" + text + "'";
    return false;
}

} // namespace

const char* ModeName(OpenOptions::Echo mode) {
    return NameIn(kEchoModes, mode);
}
const char* ModeName(OpenOptions::Rs485 mode) {
    return NameIn(kRs485Modes, mode);
}
const char* ModeName(OpenOptions::LowLatency mode) {
    return NameIn(kLowLatencyModes, mode);
}

bool SetAdapterMode(OpenOptions& options, const std::string& setting, const std::string& value,
                    std::string& why) {
    if (setting == "echo") return Take(kEchoModes, value, options.echo, why, "echo");
    if (setting == "rs485") return Take(kRs485Modes, value, options.rs485, why, "rs485");
    if (setting == "low-latency")
        return Take(kLowLatencyModes, value, options.lowLatency, why, "low-latency");
    why = "no adapter setting '" + setting + "'";
    return false;
}

} // namespace qvtdevice
