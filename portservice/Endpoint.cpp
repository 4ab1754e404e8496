#include "portservice/Endpoint.h"

namespace portservice {

namespace {

std::optional<std::chrono::milliseconds> Milliseconds(std::string_view digits) {
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return std::chrono::milliseconds(value);
}

std::optional<LineOptions::Echo> EchoMode(std::string_view text) {
    if (text == "auto") return LineOptions::Echo::Auto;
    if (text == "on") return LineOptions::Echo::On;
    if (text == "off") return LineOptions::Echo::Off;
    return std::nullopt;
}

std::optional<LineOptions::Rs485> Rs485Mode(std::string_view text) {
    if (text == "off") return LineOptions::Rs485::Off;
    if (text == "rts-on-send") return LineOptions::Rs485::RtsOnSend;
    if (text == "rts-after-send") return LineOptions::Rs485::RtsAfterSend;
    return std::nullopt;
}

std::optional<LineOptions::LowLatency> LowLatencyMode(std::string_view text) {
    if (text == "auto") return LineOptions::LowLatency::Auto;
    if (text == "on") return LineOptions::LowLatency::On;
    if (text == "off") return LineOptions::LowLatency::Off;
    return std::nullopt;
}

template <typename Value, typename Into> bool Take(const std::optional<Value>& parsed, Into& into) {
    if (!parsed) return false;
    into = *parsed;
    return true;
}

// One setting of the line's adapter; false when the name or its value is not one the line knows.
bool ParseOption(std::string_view name, std::string_view value, LineOptions& options) {
    if (name == "parity") {
        if (value != "even" && value != "any") return false;
        options.anyParity = value == "any";
        return true;
    }
    if (name == "echo") return Take(EchoMode(value), options.echo);
    if (name == "rs485") return Take(Rs485Mode(value), options.rs485);
    if (name == "rs485-before") return Take(Milliseconds(value), options.rs485Before);
    if (name == "rs485-after") return Take(Milliseconds(value), options.rs485After);
    if (name == "low-latency") return Take(LowLatencyMode(value), options.lowLatency);
    return false;
}

// Options that only a device of this machine can carry out, and delays without the direction control
// they belong to, are refused rather than left undone.
bool Consistent(const Endpoint& endpoint) {
    const LineOptions& options = endpoint.options;
    const bool directionControl =
        options.rs485 == LineOptions::Rs485::RtsOnSend || options.rs485 == LineOptions::Rs485::RtsAfterSend;
    if (!directionControl && (options.rs485Before.count() != 0 || options.rs485After.count() != 0))
        return false;
    if (endpoint.kind != Endpoint::Kind::Device &&
        (options.rs485 != LineOptions::Rs485::Unset || options.lowLatency == LineOptions::LowLatency::On))
        return false;
    return true;
}

// The settings after the endpoint: ";name=value" each.
bool ParseSettings(std::string_view settings, SyncBounds& bounds, LineOptions& options) {
    while (!settings.empty()) {
        const std::size_t end = settings.find(';');
        const std::string_view setting = settings.substr(0, end);
        settings = end == std::string_view::npos ? std::string_view() : settings.substr(end + 1);
        const std::size_t equals = setting.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view name = setting.substr(0, equals);
        const std::string_view text = setting.substr(equals + 1);
        if (name != "think" && name != "lateness" && name != "quiet") {
            if (!ParseOption(name, text, options)) return false;
            continue;
        }
        const auto value = Milliseconds(text);
        if (!value) return false;
        if (name == "think") {
            bounds.think = *value;
        } else if (name == "lateness") {
            bounds.lateness = *value;
        } else {
            bounds.quiet = *value;
        }
    }
    return true;
}

} // namespace

std::optional<Endpoint> Endpoint::Parse(std::string_view text) {
    const std::size_t settingsAt = text.find(';');
    SyncBounds bounds;
    LineOptions options;
    if (settingsAt != std::string_view::npos) {
        if (!ParseSettings(text.substr(settingsAt + 1), bounds, options)) return std::nullopt;
        text = text.substr(0, settingsAt);
    }
    auto endpoint = ParseWhere(text);
    if (endpoint) {
        endpoint->bounds = bounds;
        endpoint->options = options;
        if (!Consistent(*endpoint)) return std::nullopt;
    }
    return endpoint;
}

std::optional<Endpoint> Endpoint::ParseWhere(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr std::string_view kTcpScheme = "tcp://";
    constexpr std::string_view kRfc2217Scheme = "rfc2217://";
    Endpoint endpoint;
    std::string_view rest;
    if (text.substr(0, kTcpScheme.size()) == kTcpScheme) {
        endpoint.kind = Kind::Tcp;
        rest = text.substr(kTcpScheme.size());
    } else if (text.substr(0, kRfc2217Scheme.size()) == kRfc2217Scheme) {
        endpoint.kind = Kind::Rfc2217;
        rest = text.substr(kRfc2217Scheme.size());
    } else {
        endpoint.device = std::string(text);
        return endpoint;
    }
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    // An IPv6 address is written in brackets so that its colons are not taken for the port's.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    }
    const std::string_view digits = rest.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    endpoint.host = std::string(host);
    endpoint.tcpPort = static_cast<std::uint16_t>(value);
    return endpoint;
}

std::string Endpoint::Key() const {
    if (kind == Kind::Device) return device;
    return (kind == Kind::Rfc2217 ? "rfc2217://" : "tcp://") + host + ":" + std::to_string(tcpPort);
}

} // namespace portservice
