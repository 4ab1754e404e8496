#include "host/LineOptions.h"

#include "host/AdapterModes.h"

#include <chrono>
#include <optional>
#include <utility>

namespace qvtdevice {

namespace {

// The line settings the port service takes: the think-time bound up to its cap, a lateness bound of at
// least a millisecond (0 would stand for its default) and at most its cap.
constexpr long long kMostThinkMs = 1000;
constexpr long long kMostLatenessMs = 5000;
constexpr long long kMostRs485DelayMs = 1000;

} // namespace

std::string LineSettingsProblem(const OpenOptions& options) {
    if (options.thinkTime && (options.thinkTime->count() < 0 || options.thinkTime->count() > kMostThinkMs))
        return "the think time is 0 to " + std::to_string(kMostThinkMs) + " ms, not " +
               std::to_string(options.thinkTime->count());
    if (options.latenessBound &&
        (options.latenessBound->count() < 1 || options.latenessBound->count() > kMostLatenessMs))
        return "the lateness bound is 1 to " + std::to_string(kMostLatenessMs) + " ms, not " +
               std::to_string(options.latenessBound->count());
    using Delay = std::pair<const char*, std::optional<std::chrono::milliseconds>>;
    for (const auto& [name, delay] :
         {Delay{"before", options.rs485Before}, Delay{"after", options.rs485After}}) {
        if (!delay) continue;
        if (delay->count() < 0 || delay->count() > kMostRs485DelayMs)
            return std::string("the RS-485 delay ") + name + " send is 0 to " +
                   std::to_string(kMostRs485DelayMs) + " ms, not " + std::to_string(delay->count());
        if (options.rs485 == OpenOptions::Rs485::Off)
            return "RS-485 delays need RS-485 direction control (RtsOnSend or RtsAfterSend), not Off";
    }
    return {};
}

EndpointSettings SettingsOf(const OpenOptions& options) {
    EndpointSettings settings;
    if (options.thinkTime) settings.Set("think", std::to_string(options.thinkTime->count()));
    if (options.latenessBound) settings.Set("lateness", std::to_string(options.latenessBound->count()));
    if (options.echo) settings.Set("echo", ModeName(*options.echo));
    if (options.rs485) settings.Set("rs485", ModeName(*options.rs485));
    if (options.rs485Before) settings.Set("rs485-before", std::to_string(options.rs485Before->count()));
    if (options.rs485After) settings.Set("rs485-after", std::to_string(options.rs485After->count()));
    if (options.lowLatency) settings.Set("low-latency", ModeName(*options.lowLatency));
    return settings;
}

} // namespace qvtdevice
