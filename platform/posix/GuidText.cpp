#include "platform/GuidText.h"

#include <cstdio>

namespace platform {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads digitCount hexadecimal digits at text[position].
bool ReadHex(std::string_view text, std::size_t position, int digitCount, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < digitCount; ++i) {
        const int digit = HexDigitValue(text[position + i]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

} // namespace

std::string GuidToText(REFGUID guid) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned{guid.Data1}, unsigned{guid.Data2}, unsigned{guid.Data3}, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return text;
}

bool GuidFromText(std::string_view text, GUID& guid) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
    GUID parsed{};
    std::uint32_t value = 0;
    if (!ReadHex(text, 1, 8, value)) return false;
    parsed.Data1 = value;
    if (!ReadHex(text, 10, 4, value)) return false;
    parsed.Data2 = static_cast<std::uint16_t>(value);
    if (!ReadHex(text, 15, 4, value)) return false;
    parsed.Data3 = static_cast<std::uint16_t>(value);
    // The last eight bytes: two digits pairs before the fourth dash, six after it.
    static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePositions[i], 2, value)) return false;
        parsed.Data4[i] = static_cast<std::uint8_t>(value);
    }
    guid = parsed;
    return true;
}

} // namespace platform
