#include "portservice/Endpoint.h"

namespace portservice {

std::optional<Endpoint> Endpoint::Parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    constexpr std::string_view kTcpScheme = "tcp://";
    Endpoint endpoint;
    if (text.substr(0, kTcpScheme.size()) != kTcpScheme) {
        endpoint.device = std::string(text);
        return endpoint;
    }
    const std::string_view rest = text.substr(kTcpScheme.size());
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
    endpoint.kind = Kind::Tcp;
    endpoint.host = std::string(host);
    endpoint.tcpPort = static_cast<std::uint16_t>(value);
    return endpoint;
}

std::string Endpoint::Key() const {
    if (kind == Kind::Device) return device;
    return "tcp://" + host + ":" + std::to_string(tcpPort);
}

} // namespace portservice
