#include "tools/qvt/ValueText.h"

#include "tools/qvt/Output.h"

#include <fmt/format.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvt {

namespace {

constexpr std::size_t kLongestRange = 1000; // a longer range is more likely a slip than a wish

// Decimal or hexadecimal after 0x, 0 to 65535; or the signed form of a number above 32767 that the drive
// also answers to (-536 is 65000): only the low 16 bits of a number count.
bool ParseNumber(const std::string& text, int& number) {
    const bool negative = !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
        base = 16;
    }
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * base + digit;
    }
    if (negative) {
        if (value == 0 || value > 32768) return false;
        value = 65536 - value;
    }
    if (value > 65535) return false;
    number = value;
    return true;
}

// Decimal, or hexadecimal after 0x; a leading zero is a decimal digit, not an octal prefix.
bool ParseInteger(const std::string& text, std::int64_t& value) {
    const std::size_t digits = text.find_first_not_of("+-");
    if (text.empty() || digits > 1 || digits == std::string::npos) return false;
    const bool hex = text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end != text.c_str() + digits && *end == 0;
}

bool ParseReal(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == 0 && std::isfinite(value);
}

struct Range {
    ValueKind kind;
    std::int64_t low, high;
    const char* name;
};
constexpr Range kRanges[] = {
    {ValueKind::Word, 0, 65535, "a word (0 to 65535)"},
    {ValueKind::Int, -32768, 32767, "an int (-32768 to 32767)"},
    {ValueKind::DWord, 0, 4294967295LL, "a dword (0 to 4294967295)"},
};

} // namespace

bool ParseNumbers(const std::string& text, std::vector<int>& numbers, std::string& why) {
    const std::size_t dots = text.find("..");
    int first = 0, last = 0;
    if (dots == std::string::npos) {
        if (!ParseNumber(text, first))
            return why = "'" + text + "' is not a parameter number (0 to 65535)", false;
        numbers.push_back(first);
        return true;
    }
    if (!ParseNumber(text.substr(0, dots), first) || !ParseNumber(text.substr(dots + 2), last))
        return why = "'" + text + "' is not a range of parameter numbers such as 1000..1010", false;
    if (last < first) return why = "the range " + text + " runs backwards", false;
    if (static_cast<std::size_t>(last - first) >= kLongestRange)
        return why = "the range " + text + " holds more than 1000 numbers", false;
    for (int number = first; number <= last; ++number)
        numbers.push_back(number);
    return true;
}

bool ParseNumberRange(const std::string& text, int& first, int& last, std::string& why) {
    // The dash of a range comes after the first number; a leading one is a signed number's (-536).
    std::size_t split = text.find("..");
    std::size_t width = 2;
    if (split == std::string::npos) {
        split = text.find('-', 1);
        width = 1;
    }
    const bool parsed = split == std::string::npos ? ParseNumber(text, first) && ParseNumber(text, last)
                                                   : ParseNumber(text.substr(0, split), first) &&
                                                         ParseNumber(text.substr(split + width), last);
    if (!parsed) return why = "'" + text + "' is not a range of parameter numbers such as 1000-1100", false;
    if (last < first) return why = "the range " + text + " runs backwards", false;
    return true;
}

bool ParseKind(const std::string& text, ValueKind& kind) {
    static const std::pair<const char*, ValueKind> names[] = {{"auto", ValueKind::Auto},
                                                              {"word", ValueKind::Word},
                                                              {"int", ValueKind::Int},
                                                              {"dword", ValueKind::DWord},
                                                              {"float", ValueKind::Float}};
    for (const auto& [name, value] : names)
        if (text == name) return kind = value, true;
    return false;
}

bool ParseAssignment(const std::string& text, ValueKind kind, Assignment& assignment, std::string& why) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || !ParseNumber(text.substr(0, equals), assignment.number))
        return why = "'" + text + "' is not an assignment such as 1020=4660", false;
    assignment.text = text.substr(equals + 1);
    const std::string& value = assignment.text;

    if (kind == ValueKind::Float) {
        double real = 0;
        if (!ParseReal(value, real)) return why = "'" + value + "' is not a number", false;
        if (std::fabs(real) > FLT_MAX) return why = value + " does not fit a float", false;
        // The member takes the float truncated toward zero: that must fit the number.
        if (std::fabs(real) >= 4294967296.0) return why = value + " does not fit a 32-bit number", false;
        const auto checked = qvtdevice::CheckWrite(
            assignment.number, static_cast<std::int64_t>(std::trunc(real)), ValueKind::DWord);
        if (!checked.ok()) return why = checked.text, false;
        assignment.kind = ValueKind::Float;
        assignment.real = static_cast<float>(real);
        return true;
    }
    std::int64_t integer = 0;
    if (!ParseInteger(value, integer)) {
        double real = 0;
        if (ParseReal(value, real))
            return why = value + " is not a whole number; write it --kind float if the number takes one",
                   false;
        return why = "'" + value + "' is not a number", false;
    }
    // The library chooses the member for auto as it will when writing.
    if (kind == ValueKind::Auto) kind = qvtdevice::WriteKindFor(assignment.number, integer);
    for (const Range& range : kRanges) {
        if (range.kind != kind) continue;
        if (integer < range.low || integer > range.high)
            return why = value + " does not fit " + range.name, false;
    }
    // The field it sets, and whether the number takes a write at all: as the library checks it.
    if (const auto checked = qvtdevice::CheckWrite(assignment.number, integer, kind); !checked.ok())
        return why = checked.text, false;
    assignment.kind = kind;
    assignment.integer = integer;
    return true;
}

std::string ValueText(const Reading& value) {
    if (value.kind == ValueKind::Float) {
        return fmt::format("{}", value.real);
    }
    if (value.kind == ValueKind::Int) return std::to_string(static_cast<std::int32_t>(value.bits));
    return std::to_string(value.bits);
}

std::string NumberValueText(int number, const Reading& value) {
    constexpr int kVariantNumber = 65000;
    if (number != kVariantNumber || value.kind == ValueKind::Float) return ValueText(value);
    std::string tag;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((value.bits >> (8 * i)) & 0xFF);
        tag += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return tag;
}

std::string HexText(const Reading& value) {
    switch (value.kind) {
    case ValueKind::Float:
        return {};
    case ValueKind::Byte:
        return Hex(value.bits, 2);
    case ValueKind::Int:
        return Hex(value.bits & 0xFFFF, 4);
    case ValueKind::DWord:
        return Hex(value.bits, 8);
    default:
        return Hex(value.bits, value.bits > 0xFFFF ? 8 : 4);
    }
}

} // namespace qvt
