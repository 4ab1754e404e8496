#include "gateway/Payloads.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace gateway {

namespace {

nlohmann::ordered_json ValueOf(const qvtdevice::Value& value) {
    if (value.kind == qvtdevice::ValueKind::Float) return static_cast<double>(value.real);
    return value.Integer();
}

} // namespace

std::string IsoTime(WallClock::time_point time) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

std::string ValueJson(const qvtdevice::Value& value, WallClock::time_point time) {
    return nlohmann::ordered_json{{"value", ValueOf(value)}, {"time", IsoTime(time)}}.dump();
}

std::string ValueFailureJson(const qvtdevice::Result<>& status, WallClock::time_point time) {
    return nlohmann::ordered_json{{"value", nullptr},
                                  {"outcome", static_cast<int>(status.outcome)},
                                  {"text", status.text},
                                  {"time", IsoTime(time)}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string IdentJson(const qvtdevice::Identification& ident, const std::string& line,
                      const std::string& gatewayId) {
    return nlohmann::ordered_json{{"variant", ident.variant},
                                  {"firmware_series", ident.firmwareSeries},
                                  {"firmware_revision", ident.firmwareRevision},
                                  {"history_size", ident.historySize},
                                  {"line", line},
                                  {"gateway", gatewayId}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string StatusJson(const qvtdevice::StatusWord& status, WallClock::time_point time) {
    return nlohmann::ordered_json{
        {"bits", status.bits}, {"conditions", status.conditions}, {"time", IsoTime(time)}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ReplyJson(const std::string& topic, const std::string& id, int outcome, const std::string& text,
                      const std::optional<qvtdevice::Value>& value) {
    nlohmann::ordered_json reply{{"topic", topic}};
    if (!id.empty()) reply["id"] = nlohmann::ordered_json::parse(id, nullptr, false);
    reply["outcome"] = outcome;
    reply["text"] = text;
    reply["value"] = value ? ValueOf(*value) : nlohmann::ordered_json(nullptr);
    return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string HealthJson(const GatewayHealth& health, WallClock::time_point time) {
    std::uint64_t polls = 0, failures = 0, commands = 0;
    std::size_t waiting = 0;
    nlohmann::ordered_json drives = nlohmann::ordered_json::object();
    for (const DriveHealth& drive : health.drives) {
        polls += drive.polls;
        failures += drive.pollFailures;
        commands += drive.commands;
        waiting += drive.commandsWaiting;
        drives[drive.name] = {{"polls", drive.polls},
                              {"poll_failures", drive.pollFailures},
                              {"commands", drive.commands},
                              {"commands_waiting", drive.commandsWaiting}};
    }
    return nlohmann::ordered_json{{"time", IsoTime(time)},
                                  {"uptime", health.uptimeS},
                                  {"reconnects", health.connections > 0 ? health.connections - 1 : 0},
                                  {"replies_waiting", health.repliesWaiting},
                                  {"polls", polls},
                                  {"poll_failures", failures},
                                  {"commands", commands},
                                  {"commands_waiting", waiting},
                                  {"drives", drives}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ChangeKey(const qvtdevice::Result<qvtdevice::Value>& read) {
    if (!read.ok()) return "failed " + std::to_string(static_cast<int>(read.outcome));
    const qvtdevice::Value& value = read.value;
    return std::to_string(static_cast<int>(value.kind)) + " " + std::to_string(value.bits) + " " +
           std::to_string(value.real);
}

std::string InventoryJson(const std::vector<std::string>& served,
                          const std::vector<std::pair<std::string, std::string>>& refused) {
    nlohmann::ordered_json others = nlohmann::ordered_json::object();
    for (const auto& [drive, why] : refused)
        others[drive] = why;
    return nlohmann::ordered_json{{"drives", served}, {"refused", others}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ClaimJson(const Claim& claim) {
    return nlohmann::ordered_json{
        {"gateway", claim.gateway},
        {"claimed", claim.claimedMs},
        {"time", IsoTime(WallClock::time_point(std::chrono::milliseconds(claim.claimedMs)))}}
        .dump();
}

std::optional<Claim> ParseClaim(const std::string& payload) {
    const nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
    if (!json.is_object() || !json.contains("gateway") || !json["gateway"].is_string() ||
        !json.contains("claimed") || !json["claimed"].is_number_integer())
        return std::nullopt;
    return Claim{json["gateway"].get<std::string>(), json["claimed"].get<std::int64_t>()};
}

bool ParseWriteCommand(const std::string& payload, WriteCommand& command, std::string& why) {
    command = {};
    const std::size_t first = payload.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || payload[first] != '{') {
        command.value = payload;
        return true;
    }
    const nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
    if (!json.is_object()) {
        why = "not valid JSON";
        return false;
    }
    if (json.contains("id")) {
        const nlohmann::json& id = json["id"];
        if (!id.is_string() && !id.is_number_integer()) {
            why = "the id must be a text or a whole number";
            return false;
        }
        command.id = id.dump();
    }
    if (!json.contains("value")) {
        why = "no \"value\"";
        return false;
    }
    const nlohmann::json& value = json["value"];
    if (value.is_number()) {
        command.value = value.dump();
    } else if (value.is_string()) {
        command.value = value.get<std::string>();
    } else {
        why = "the value must be a number or a text such as \"0x1234\"";
        return false;
    }
    if (json.contains("time")) {
        command.given =
            json["time"].is_string() ? ParseIsoTime(json["time"].get<std::string>()) : std::nullopt;
        if (!command.given) {
            why = "the time must be ISO 8601 in UTC, such as 2026-12-24T12:16:51.250Z";
            return false;
        }
    }
    for (const auto& [key, unused] : json.items())
        if (key != "value" && key != "id" && key != "time") {
            why = "unknown key \"" + key + "\"";
            return false;
        }
    return true;
}

std::optional<WallClock::time_point> ParseIsoTime(const std::string& text) {
    std::tm parts{};
    int milliseconds = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(19);
    if (rest.size() == 5 && rest[0] == '.') {
        for (const char c : rest.substr(1, 3)) {
            if (c < '0' || c > '9') return std::nullopt;
            milliseconds = milliseconds * 10 + (c - '0');
        }
        rest.remove_prefix(4);
    }
    if (rest != "Z") return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::time_t seconds = timegm(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return WallClock::time_point(std::chrono::seconds(seconds)) + std::chrono::milliseconds(milliseconds);
}

std::string HistoryJson(const qvtdevice::Result<>& status, const qvtdevice::HistoryLog& log,
                        WallClock::time_point time) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const qvtdevice::HistoryRecord& record : log.events)
        list.push_back({{"index", record.index},
                        {"number", record.number},
                        {"mask", record.mask},
                        {"data", record.data},
                        {"meaning", record.meaning}});
    return nlohmann::ordered_json{{"outcome", static_cast<int>(status.outcome)},
                                  {"text", status.text},
                                  {"time", IsoTime(time)},
                                  {"records", log.records},
                                  {"events", list}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<WriteValue> ParseWriteValue(const std::string& payload) {
    std::string_view text = payload;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    WriteValue value;
    const bool negative = text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
        // Beyond what any member takes; the library refuses what does not fit its member.
        if (magnitude > (std::uint64_t{1} << 40)) return std::nullopt;
        value.integer =
            negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        return value;
    }
    if (base == 16) return std::nullopt;
    double real = 0;
    const auto [realEnd, realError] = std::from_chars(text.data(), text.data() + text.size(), real);
    if (realError != std::errc() || realEnd != text.data() + text.size() || !std::isfinite(real))
        return std::nullopt;
    value.isFloat = true;
    value.real = static_cast<float>(real);
    return value;
}

bool WholeNumber(const WriteValue& value, std::int64_t& integer, std::string& why) {
    if (!value.isFloat) {
        integer = value.integer;
        return true;
    }
    const double real = value.real;
    if (std::trunc(real) != real || std::fabs(real) > 4294967296.0) {
        char text[48];
        std::snprintf(text, sizeof text, "%g", real);
        why = std::string(text) + " is not a whole number";
        return false;
    }
    integer = static_cast<std::int64_t>(real);
    return true;
}

} // namespace gateway
