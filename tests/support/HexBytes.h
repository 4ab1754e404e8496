// Bytes written as hex text, "ff fb 2c", the way the tests write frames and telnet sequences.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> HexBytes(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint8_t> bytes;
    unsigned value = 0;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

inline std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

} // namespace testsupport
