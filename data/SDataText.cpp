// Text forms of SData: reading a text as a number of the value's current type, and showing a value as
// decimal or hexadecimal text. A host types and reads these texts, so they must not change with the C
// locale (the decimal point is always '.'), and the readers take decimal and "0x" integers, decimal
// floating numbers and the "0x" bit pattern of a float, nothing more: no octal, no words for infinity,
// no hexadecimal mantissa.
#include "data/SData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;

// Leading white space of a decimal text; the hexadecimal forms allow spaces only.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsExponentMark(char c) {
    return c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

int HexDigitValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSignedInteger(TD_TYPE type) {
    return type == TD_CHAR || type == TD_SHORT || type == TD_LONG;
}

bool IsHexType(TD_TYPE type) {
    return type == TD_HEX8 || type == TD_HEX16 || type == TD_HEX32;
}

// One or more hexadecimal digits and nothing else, at most 32 bits of value (leading zeros are free).
std::optional<std::uint32_t> ReadHexDigits(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > kU32Max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

struct DecimalInteger {
    bool negative;
    std::uint64_t magnitude; // saturates just above 32 bits: any bigger number is equally out of reach
};

std::optional<DecimalInteger> ReadDecimalDigits(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t first_digit = at;
    std::uint64_t magnitude = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
        magnitude = std::min(magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0'), kU32Max + 1);
    if (at == first_digit || at != text.size()) return std::nullopt;
    return DecimalInteger{negative, magnitude};
}

// The number that an integer text gives for a type, before clamping to the type's limits.
std::optional<double> ReadDecimalInteger(std::string_view text, TD_TYPE type) {
    const std::optional<DecimalInteger> decimal = ReadDecimalDigits(text);
    if (!decimal) return std::nullopt;
    if (IsSignedInteger(type)) {
        const std::uint64_t limit = decimal->negative ? 2147483648u : 2147483647u;
        if (decimal->magnitude > limit) return std::nullopt;
        const double magnitude = static_cast<double>(decimal->magnitude);
        return decimal->negative ? -magnitude : magnitude;
    }
    if (decimal->magnitude > kU32Max) return std::nullopt;
    // A minus sign negates modulo 2^32, so "-1" reads as 4294967295.
    std::uint32_t value = static_cast<std::uint32_t>(decimal->magnitude);
    if (decimal->negative) value = 0u - value;
    return static_cast<double>(value);
}

std::optional<double> ReadHexInteger(std::string_view digits, TD_TYPE type, int width) {
    const std::optional<std::uint32_t> pattern = ReadHexDigits(digits);
    if (!pattern) return std::nullopt;
    std::int64_t value = *pattern;
    if (IsSignedInteger(type)) {
        // For a signed type the digits are the two's-complement pattern of its width: 0xFF is -1 in a
        // TD_CHAR. A number beyond the width stays as it is and is clamped later.
        const std::int64_t span = std::int64_t{1} << (8 * width);
        if (value > span / 2 - 1 && value <= span - 1) value -= span;
    }
    return static_cast<double>(value);
}

// Optional white space and sign, digits with at most one '.', an optional exponent marked e, E, d or D.
std::optional<double> ReadDecimalFloating(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    // from_chars reads the number once it is spelled its way: no '+' in front, the exponent marked 'e'.
    std::string spelled;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        if (text[at] == '-') spelled += '-';
        ++at;
    }
    bool any_digit = false;
    bool nonzero_digit = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (IsDigit(c)) {
            any_digit = true;
            nonzero_digit = nonzero_digit || c != '0';
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        spelled += c;
    }
    if (!any_digit) return std::nullopt;
    if (at < text.size() && IsExponentMark(text[at])) {
        spelled += 'e';
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) spelled += text[at++];
        const std::size_t first_digit = at;
        for (; at < text.size() && IsDigit(text[at]); ++at)
            spelled += text[at];
        if (at == first_digit) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    double value = 0;
    const char* end = spelled.data() + spelled.size();
    const auto [stop, status] = std::from_chars(spelled.data(), end, value, std::chars_format::general);
    if (status != std::errc() || stop != end) return std::nullopt;
    // Beyond the range of a double in either direction: grown to infinity, or a non-zero number lost to 0.
    if (std::isinf(value) || (value == 0 && nonzero_digit)) return std::nullopt;
    return value;
}

// Exactly eight hexadecimal digits, the sign and exponent byte first.
std::optional<double> ReadFloatPattern(std::string_view digits) {
    if (digits.size() != 8) return std::nullopt;
    const std::optional<std::uint32_t> bits = ReadHexDigits(digits);
    if (!bits) return std::nullopt;
    float value;
    std::memcpy(&value, &*bits, sizeof value);
    return static_cast<double>(value);
}

std::string DecimalText(std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The "%g" form (six significant digits, exponent form below 1e-4 and from 1e6), produced without printf
// so that every C runtime gives the same text, down to the two-digit exponent.
std::string GeneralText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

std::string HexText(std::uint32_t bits, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += kDigits[(bits >> shift) & 0xF];
    return text;
}

} // namespace

SDATA_ERR SData::SetData(std::string& text) {
    m_error = SD_OK;
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return m_error;
    const bool hex = text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0;
    const std::size_t digits = start + 2;
    // A broken prefix is reported before a missing type.
    if (hex && (digits == text.size() || text[digits] == ' ')) return m_error = SD_ERR_TEXT;
    if (GetDataLen() <= 0) return m_error = SD_ERR_TYPE;
    if (m_type == TD_FLOAT) {
        if (!hex) return SetFloat(text, 10);
        std::string pattern = text.substr(digits);
        return SetFloat(pattern, 16);
    }
    const std::string_view view = text;
    const std::optional<double> number =
        hex ? ReadHexInteger(view.substr(digits), m_type, GetDataLen()) : ReadDecimalInteger(view, m_type);
    if (!number) return m_error = SD_ERR_TEXT;
    double value = *number;
    SetData(&value);
    return m_error;
}

SDATA_ERR SData::SetData(const char* text) {
    std::string copy(text);
    return SetData(copy);
}

SDATA_ERR SData::SetFloat(std::string& text, int base) {
    m_error = SD_OK;
    if (m_type != TD_FLOAT) return m_error = SD_ERR_TYPE;
    std::optional<double> number;
    if (base == 10)
        number = ReadDecimalFloating(text);
    else if (base == 16)
        number = ReadFloatPattern(text);
    else
        return m_error = SD_ERR_TYPE;
    if (!number) return m_error = SD_ERR_TEXT;
    double value = *number;
    SetData(&value);
    return m_error;
}

void SData::GetData(std::string* text) const {
    if (GetDataLen() <= 0) {
        *text = "???";
        return;
    }
    if (IsHexType(m_type)) {
        GetDataHex(text);
        return;
    }
    double value = 0;
    GetData(value);
    // Every integer type reads exactly into a double, so the cast gives back the stored integer.
    *text = m_type == TD_FLOAT ? GeneralText(value) : DecimalText(static_cast<std::int64_t>(value));
}

void SData::GetDataHex(std::string* text) const {
    const int width = GetDataLen();
    if (width <= 0) {
        *text = "0x???";
        return;
    }
    // Little-endian bytes read as one number: for TD_FLOAT the sign and exponent byte comes out first.
    std::uint32_t bits = 0;
    for (int i = 0; i < width; ++i)
        bits |= static_cast<std::uint32_t>(m_value[i]) << (8 * i);
    *text = HexText(bits, 2 * width);
}

void SData::GetData(char* buffer, int len) const {
    if (len < 0) return;
    std::string text;
    GetData(&text);
    const std::size_t limit = static_cast<std::size_t>(len);
    if (text.size() <= limit) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return;
    }
    // A caller tells a value too long for its buffer by this marker.
    static constexpr std::string_view kMarker = "eee";
    for (std::size_t i = 0; i < limit; ++i)
        buffer[i] = i < kMarker.size() ? kMarker[i] : '\0';
    if (limit <= kMarker.size()) buffer[limit] = '\0';
}

void SData::ZeroFilter(std::string& text) {
    if (text.empty()) return;
    const std::size_t start = text.find_first_not_of(' ');
    if (start != std::string::npos && text[start] != '0') return;
    const std::size_t rest = start == std::string::npos ? start : text.find_first_not_of('0', start);
    if (rest == std::string::npos) {
        text = "0";
        return;
    }
    text.erase(0, rest);
}
