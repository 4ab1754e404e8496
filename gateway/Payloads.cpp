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

std::string ValueFailureJson(const qvtdevice::Status& status, WallClock::time_point time) {
    return nlohmann::ordered_json{{"value", nullptr},
                                  {"outcome", static_cast<int>(status.outcome)},
                                  {"text", status.text},
                                  {"time", IsoTime(time)}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string IdentJson(const qvtdevice::Identification& ident, const std::string& line) {
    return nlohmann::ordered_json{{"variant", ident.variant},
                                  {"firmwareSeries", ident.firmwareSeries},
                                  {"firmwareRevision", ident.firmwareRevision},
                                  {"historySize", ident.historySize},
                                  {"line", line}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string StatusJson(const qvtdevice::StatusWord& status, WallClock::time_point time) {
    return nlohmann::ordered_json{
        {"bits", status.bits}, {"conditions", status.conditions}, {"time", IsoTime(time)}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ReplyJson(const std::string& topic, int outcome, const std::string& text,
                      const std::optional<qvtdevice::Value>& value) {
    return nlohmann::ordered_json{{"topic", topic},
                                  {"outcome", outcome},
                                  {"text", text},
                                  {"value", value ? ValueOf(*value) : nlohmann::ordered_json(nullptr)}}
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string HistoryJson(const qvtdevice::Status& status, const qvtdevice::HistoryLog& log,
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
