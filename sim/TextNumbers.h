// Numbers as a person types them on the command line: whole text or nothing, no sign, no spaces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qvtsim {

// A code byte in hex, with or without "0x": "E3", "0xe3".
std::optional<std::uint8_t> ParseHexByte(std::string_view text);

// Decimal, or hex after "0x"; nothing when the value is above max.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max);

// A probability from 0 to 1: "0.05", "1".
std::optional<double> ParseRate(std::string_view text);

} // namespace qvtsim
