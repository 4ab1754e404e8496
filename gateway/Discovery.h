// Home Assistant's MQTT discovery: for each drive a gateway serves, one retained config per number, a
// sensor for a number that is only polled and a number entity for a writable one, under
// DISCOVERY/COMPONENT/NODE/OBJECT/config. A config names the drive's topics as they are; the dashboard
// does the rest (its value_template reads "value" from the published JSON, its command_template writes
// {"value": N} back, each through the number's scale).
//
// The entity is available only while both the drive's state and the serving gateway's state are
// online (availability_mode "all"), the same rule every subscriber follows. The unique ids and the
// device's identifier come from the prefix and the drive's name, not from the gateway: a drive taken
// over by another gateway stays the same device with the same entities.
#pragma once

#include "gateway/ServeOptions.h"
#include "gateway/Topics.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gateway {

struct DiscoveryConfig {
    std::string topic;
    std::string payload; // JSON; empty: the config withdrawn
    bool operator==(const DiscoveryConfig&) const = default;
};

class Discovery {
public:
    // discoveryPrefix: where Home Assistant listens (homeassistant); prefix: the gateway's own.
    Discovery(std::string discoveryPrefix, std::string prefix, std::string gatewayId);

    // Home Assistant's birth and last will: "online" there asks for every config again.
    std::string StatusTopic() const { return discoveryPrefix_ + "/status"; }

    // The configs of one drive, from the ident it published (its JSON); nothing when the ident is not
    // JSON or names another gateway.
    std::vector<DiscoveryConfig> Configs(const std::string& drive, const DriveSettings& settings,
                                         const std::string& identJson) const;
    // The topics of the drive's configs, whatever its ident: to withdraw them.
    std::vector<std::string> ConfigTopics(const std::string& drive, const DriveSettings& settings) const;

    // The numbers a writable entity takes: what the number's field holds, raw (before the scale).
    static bool RawRange(int number, std::int64_t& lowest, std::int64_t& highest);

private:
    // [A-Za-z0-9_-] only: what a discovery topic level and a unique id may hold.
    static std::string Slug(const std::string& text);
    std::string Node(const std::string& drive) const;
    std::string ConfigTopic(const std::string& component, const std::string& drive, int number) const;
    // Every number a drive is discovered with, and whether it is writable.
    static std::vector<std::pair<int, bool>> NumbersOf(const DriveSettings& settings);

    std::string discoveryPrefix_;
    std::string prefix_;
    std::string gatewayId_;
    Topics topics_;
};

} // namespace gateway
