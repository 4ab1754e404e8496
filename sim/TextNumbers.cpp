#include "sim/TextNumbers.h"

#include <charconv>

namespace qvtsim {

namespace {

bool HasHexPrefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::optional<std::uint64_t> ParseWhole(std::string_view text, int base) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || next != end) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint8_t> ParseHexByte(std::string_view text) {
    if (HasHexPrefix(text)) text.remove_prefix(2);
    const auto value = ParseWhole(text, 16);
    if (!value || *value > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max) {
    const auto value = HasHexPrefix(text) ? ParseWhole(text.substr(2), 16) : ParseWhole(text, 10);
    if (!value || *value > max) return std::nullopt;
    return value;
}

std::optional<double> ParseRate(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || next != end || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return value;
}

} // namespace qvtsim
