#include "host/RequestChecks.h"

#include "host/DriveFacts.h"
#include "host/Outcomes.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace qvtdevice {

namespace {

// Whether a write of the number changes anything, and whether the value fits the bits it sets: the
// engine would keep the low bits of a wider value and write what the host never asked for. A 16-bit
// number takes a word or an int (-32768 to 65535), a 32-bit field a dword or a long, a narrower bit field
// 0 to its largest value.
bool FitsNumber(int number, std::int64_t integer, std::string& why) {
    const int bits = WritableBits(number);
    if (bits == 0) return why = std::to_string(number) + " is not writable", false;
    std::int64_t lowest = 0, highest = (std::int64_t{1} << bits) - 1;
    if (bits >= 16) lowest = -(std::int64_t{1} << (bits - 1));
    if (integer >= lowest && integer <= highest) return true;
    why = std::to_string(integer) + " does not fit " + std::to_string(number) + ", a " +
          std::to_string(bits) + "-bit " + (bits < 16 ? "field" : "number") + " (" + std::to_string(lowest) +
          " to " + std::to_string(highest) + ")";
    return false;
}

bool SameValue(const Value& written, const Value& back) {
    if (written.kind == ValueKind::Float) return back.real == written.real;
    if (written.kind == ValueKind::Int)
        return static_cast<std::int16_t>(back.bits) == static_cast<std::int16_t>(written.bits);
    return back.bits == written.bits;
}

std::string ValueText(const Value& value) {
    if (value.kind == ValueKind::Float) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value.real));
        return text;
    }
    return std::to_string(value.Integer());
}

} // namespace

bool ValidParameter(Parameter parameter) {
    return parameter.number >= 0 && parameter.number <= 0xFFFF && parameter.sub >= 0;
}

Result<> BadParameter(Parameter parameter) {
    return Failure(Outcome::Invalid, "no parameter " + std::to_string(parameter.number) + ":" +
                                         std::to_string(parameter.sub) + " (numbers are 0 to 65535)");
}

// The member an integer goes through, and whether it fits there and in the number.
std::optional<Value> IntegerToWrite(int number, std::int64_t integer, ValueKind kind, std::string& why) {
    if (kind == ValueKind::Auto) kind = WriteKindFor(number, integer);
    std::int64_t lowest = 0, highest = 0;
    switch (kind) {
    case ValueKind::Byte:
        highest = 0xFF;
        break;
    case ValueKind::Word:
        highest = 0xFFFF;
        break;
    case ValueKind::Int:
        lowest = std::numeric_limits<std::int16_t>::min();
        highest = std::numeric_limits<std::int16_t>::max();
        break;
    case ValueKind::DWord:
        lowest = std::numeric_limits<std::int32_t>::min();
        highest = std::numeric_limits<std::uint32_t>::max();
        break;
    case ValueKind::Float:
    case ValueKind::Auto:
        why = "an integer is written through word, int or dword";
        return std::nullopt;
    }
    if (integer < lowest || integer > highest) {
        why = std::to_string(integer) + " does not fit a " + KindName(kind) + " (" + std::to_string(lowest) +
              " to " + std::to_string(highest) + ")";
        return std::nullopt;
    }
    if (!FitsNumber(number, integer, why)) return std::nullopt;
    Value value;
    value.kind = kind == ValueKind::Byte ? ValueKind::Word : kind;
    value.bits = static_cast<std::uint32_t>(integer);
    return value;
}

std::optional<Value> FloatToWrite(int number, float real, std::string& why) {
    // The member takes the float truncated toward zero: that integer must fit the number.
    if (!std::isfinite(real)) return why = "not a number: no frame carries it", std::nullopt;
    if (std::fabs(real) >= 8589934592.0)
        return why = ValueText(Value{ValueKind::Float, 0, real}) + " does not fit " + std::to_string(number),
               std::nullopt;
    if (!FitsNumber(number, static_cast<std::int64_t>(std::trunc(real)), why)) return std::nullopt;
    Value value;
    value.kind = ValueKind::Float;
    value.real = real;
    return value;
}

Result<> CompareReadBack(const Value& written, const Value& back) {
    if (SameValue(written, back)) return {};
    return Failure(Outcome::Mismatch, "wrote " + ValueText(written) + ", read back " + ValueText(back));
}

ValueKind WriteKindFor(int number, std::int64_t value) {
    return HoldsDoubleWord(number) ? ValueKind::DWord : value < 0 ? ValueKind::Int : ValueKind::Word;
}

Result<> CheckWrite(Parameter parameter, std::int64_t value, ValueKind kind) {
    if (!ValidParameter(parameter)) return BadParameter(parameter);
    std::string why;
    if (!IntegerToWrite(parameter.number, value, kind, why)) return Failure(Outcome::Invalid, why);
    return {};
}

} // namespace qvtdevice
