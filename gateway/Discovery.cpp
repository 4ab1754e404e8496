#include "gateway/Discovery.h"

#include <qvtdevice/Drive.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace gateway {

namespace {

// A number as the templates write it: 0.1, 2, -0.5.
std::string NumberText(double value) {
    return nlohmann::json(value).dump();
}

bool Writes(int number, std::int64_t value) {
    return qvtdevice::CheckWrite(qvtdevice::Parameter(number), value).ok();
}

} // namespace

Discovery::Discovery(std::string discoveryPrefix, std::string prefix, std::string gatewayId)
    : discoveryPrefix_(std::move(discoveryPrefix)), prefix_(prefix), gatewayId_(std::move(gatewayId)),
      topics_(std::move(prefix)) {}

std::string Discovery::Slug(const std::string& text) {
    std::string slug = text;
    for (char& c : slug)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
    return slug;
}

std::string Discovery::Node(const std::string& drive) const {
    return Slug(prefix_) + "_" + Slug(drive);
}

std::string Discovery::ConfigTopic(const std::string& component, const std::string& drive, int number) const {
    return discoveryPrefix_ + "/" + component + "/" + Node(drive) + "/param_" + std::to_string(number) +
           "/config";
}

std::vector<std::pair<int, bool>> Discovery::NumbersOf(const DriveSettings& settings) {
    std::vector<std::pair<int, bool>> numbers;
    for (const int number : settings.poll)
        if (settings.writable.count(number) == 0 &&
            std::find(numbers.begin(), numbers.end(), std::pair(number, false)) == numbers.end())
            numbers.emplace_back(number, false);
    for (const int number : settings.writable)
        numbers.emplace_back(number, true);
    return numbers;
}

bool Discovery::RawRange(int number, std::int64_t& lowest, std::int64_t& highest) {
    if (!Writes(number, 0)) return false;
    // The values a number takes are one run around 0: its edges by bisection.
    std::int64_t fits = 0, fails = std::int64_t{1} << 32;
    while (fails - fits > 1) {
        const std::int64_t middle = fits + (fails - fits) / 2;
        (Writes(number, middle) ? fits : fails) = middle;
    }
    highest = fits;
    fits = 0;
    fails = -(std::int64_t{1} << 31) - 1;
    while (fits - fails > 1) {
        const std::int64_t middle = fits - (fits - fails) / 2;
        (Writes(number, middle) ? fits : fails) = middle;
    }
    lowest = fits;
    return true;
}

std::vector<std::string> Discovery::ConfigTopics(const std::string& drive,
                                                 const DriveSettings& settings) const {
    std::vector<std::string> topics;
    for (const auto& [number, writable] : NumbersOf(settings))
        topics.push_back(ConfigTopic(writable ? "number" : "sensor", drive, number));
    return topics;
}

std::vector<DiscoveryConfig> Discovery::Configs(const std::string& drive, const DriveSettings& settings,
                                                const std::string& identJson) const {
    const nlohmann::json ident = nlohmann::json::parse(identJson, nullptr, false);
    if (!ident.is_object() || ident.value("gateway", "") != gatewayId_) return {};
    nlohmann::ordered_json device{{"identifiers", {Node(drive)}}, {"name", drive}};
    if (ident.contains("variant") && ident["variant"].is_string()) device["model"] = ident["variant"];
    if (ident.contains("firmware_series") && ident.contains("firmware_revision"))
        device["sw_version"] = ident["firmware_series"].dump() + "." + ident["firmware_revision"].dump();
    const nlohmann::ordered_json availability = {{{"topic", topics_.State(drive)},
                                                  {"payload_available", "online"},
                                                  {"payload_not_available", "offline"}},
                                                 {{"topic", topics_.GatewayState(gatewayId_)},
                                                  {"payload_available", "online"},
                                                  {"payload_not_available", "offline"}}};
    std::vector<DiscoveryConfig> configs;
    for (const auto& [number, writable] : NumbersOf(settings)) {
        const auto found = settings.numbers.find(number);
        const NumberInfo info = found != settings.numbers.end() ? found->second : NumberInfo{};
        const bool polled =
            std::find(settings.poll.begin(), settings.poll.end(), number) != settings.poll.end();
        nlohmann::ordered_json config{
            {"name", info.name.empty() ? "Parameter " + std::to_string(number) : info.name},
            {"unique_id", Node(drive) + "_param_" + std::to_string(number)}};
        if (polled) {
            config["state_topic"] = topics_.Param(drive, number);
            // A number the drive would not give is published with "value": null: unknown, not 0.
            config["value_template"] = info.scale == 1
                                           ? std::string("{{ value_json.value }}")
                                           : "{{ none if value_json.value is none else value_json.value * " +
                                                 NumberText(info.scale) + " }}";
        }
        if (writable) {
            config["command_topic"] = topics_.Write(drive, number);
            // The drive holds whole numbers: the value shown is taken back through the scale and rounded.
            config["command_template"] =
                info.scale == 1
                    ? std::string(R"({"value": {{ value | round(0) | int }}})")
                    : R"({"value": {{ (value / )" + NumberText(info.scale) + R"() | round(0) | int }}})";
            std::int64_t lowest = 0, highest = 0;
            RawRange(number, lowest, highest);
            double min = static_cast<double>(lowest) * info.scale,
                   max = static_cast<double>(highest) * info.scale;
            if (min > max) std::swap(min, max);
            config["min"] = info.min.value_or(min);
            config["max"] = info.max.value_or(max);
            config["step"] = info.step.value_or(std::fabs(info.scale));
            config["mode"] = "box";
            if (!polled) config["optimistic"] = true;
        } else {
            config["state_class"] = "measurement";
        }
        if (!info.unit.empty()) config["unit_of_measurement"] = info.unit;
        config["availability"] = availability;
        config["availability_mode"] = "all";
        config["device"] = device;
        config["origin"] = {{"name", "qvt serve"}};
        configs.push_back({ConfigTopic(writable ? "number" : "sensor", drive, number),
                           config.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
    }
    return configs;
}

} // namespace gateway
