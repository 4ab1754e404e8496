#include "portservice/LineDefinition.h"

namespace portservice {

namespace {

std::optional<int> ParseDecimal(std::string_view digits, int max) {
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

} // namespace

std::optional<int> LineDefinition::ParsePort(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view port = text.substr(0, comma);
    if (port.size() < 4 || (port[0] != 'C' && port[0] != 'c') || (port[1] != 'O' && port[1] != 'o') ||
        (port[2] != 'M' && port[2] != 'm'))
        return std::nullopt;
    port.remove_prefix(3);
    if (port.front() == ':') port.remove_prefix(1);
    const auto number = ParseDecimal(port, kMaxPort);
    if (!number) return std::nullopt;
    // The only format the drive speaks; "e" is taken as readily as "E".
    const std::string_view format = text.substr(comma + 1);
    if (format != "9600,E,8,1" && format != "9600,e,8,1") return std::nullopt;
    return number;
}

} // namespace portservice
