#include "platform/VariantCoercion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace platform {

namespace {

// The source value, whatever its automation type, in the form the conversions work from.
struct SourceValue {
    enum class Kind { Empty, Integer, Floating, Boolean, Text } kind = Kind::Empty;
    std::int64_t integer = 0;
    int integerBytes = 0; // Integer: the width of its type
    double floating = 0;
    bool fromSingle = false; // Floating: the value was a VT_R4 (its text form has fewer digits)
    VARIANT_BOOL boolean = VARIANT_FALSE;
    const OLECHAR* text = nullptr; // Text: may be null, the empty text
};

struct IntegerRange {
    std::int64_t min;
    std::int64_t max;
};

bool IsIntegerType(VARTYPE type) {
    switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// An integer type's width in bytes.
int WidthOf(VARTYPE type) {
    return static_cast<int>(VarTypeSize(type));
}

IntegerRange RangeOf(VARTYPE type) {
    switch (type) {
    case VT_I1:
        return {-128, 127};
    case VT_I2:
        return {-32768, 32767};
    case VT_UI1:
        return {0, 255};
    case VT_UI2:
        return {0, 65535};
    case VT_UI4:
    case VT_UINT:
        return {0, 4294967295LL};
    default: // VT_I4, VT_INT
        return {-2147483648LL, 2147483647LL};
    }
}

bool IsConvertibleType(VARTYPE type) {
    return type == VT_EMPTY || type == VT_R4 || type == VT_R8 || type == VT_BOOL || type == VT_BSTR ||
           IsIntegerType(type);
}

// Reads the integer held by value or by reference in a variant of an integer type.
std::int64_t IntegerAt(VARTYPE type, const void* where) {
    switch (type) {
    case VT_I1:
        return static_cast<signed char>(*static_cast<const CHAR*>(where));
    case VT_I2:
        return *static_cast<const SHORT*>(where);
    case VT_UI1:
        return *static_cast<const BYTE*>(where);
    case VT_UI2:
        return *static_cast<const USHORT*>(where);
    case VT_UI4:
        return *static_cast<const ULONG*>(where);
    case VT_UINT:
        return *static_cast<const UINT*>(where);
    case VT_INT:
        return *static_cast<const INT*>(where);
    default: // VT_I4
        return *static_cast<const LONG*>(where);
    }
}

HRESULT ReadSource(const VARIANT& variant, SourceValue& value, int depth = 0) {
    const VARTYPE type = variant.vt;
    const bool byReference = (type & VT_BYREF) != 0;
    const VARTYPE base = type & ~VT_BYREF;
    if (byReference && base == VT_VARIANT) {
        // A variable passed by reference: its variant, once; a reference to a reference is not a value.
        if (variant.pvarVal == nullptr) return E_INVALIDARG;
        if (depth > 0) return DISP_E_TYPEMISMATCH;
        return ReadSource(*variant.pvarVal, value, depth + 1);
    }
    if (!IsVariantValueType(base)) return DISP_E_BADVARTYPE;
    if (byReference && (base == VT_EMPTY || base == VT_NULL)) return DISP_E_BADVARTYPE;
    const void* where = byReference ? variant.byref : static_cast<const void*>(&variant.llVal);
    if (byReference && where == nullptr) return E_INVALIDARG;
    if (IsIntegerType(base)) {
        value.kind = SourceValue::Kind::Integer;
        value.integer = IntegerAt(base, where);
        value.integerBytes = WidthOf(base);
        return S_OK;
    }
    switch (base) {
    case VT_EMPTY:
        value.kind = SourceValue::Kind::Empty;
        return S_OK;
    case VT_R4:
        value.kind = SourceValue::Kind::Floating;
        value.floating = *static_cast<const FLOAT*>(where);
        value.fromSingle = true;
        return S_OK;
    case VT_R8:
        value.kind = SourceValue::Kind::Floating;
        value.floating = *static_cast<const DOUBLE*>(where);
        return S_OK;
    case VT_BOOL:
        value.kind = SourceValue::Kind::Boolean;
        value.boolean = *static_cast<const VARIANT_BOOL*>(where);
        return S_OK;
    case VT_BSTR:
        value.kind = SourceValue::Kind::Text;
        value.text = *static_cast<const BSTR*>(where);
        return S_OK;
    default: // VT_NULL, VT_DATE, VT_ERROR, objects
        return DISP_E_TYPEMISMATCH;
    }
}

bool IsBlank(OLECHAR c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u00A0';
}

// The text without its surrounding blanks (spaces, tabs, line ends, no-break spaces), as ASCII; none when
// what is left holds anything else.
std::optional<std::string> TrimmedAscii(const OLECHAR* text) {
    std::u16string wide;
    if (text != nullptr) wide = text;
    std::size_t first = 0;
    std::size_t last = wide.size();
    while (first < last && IsBlank(wide[first]))
        ++first;
    while (last > first && IsBlank(wide[last - 1]))
        --last;
    std::string ascii;
    for (std::size_t i = first; i < last; ++i) {
        if (wide[i] > 0x7F) return std::nullopt;
        ascii.push_back(static_cast<char>(wide[i]));
    }
    return ascii;
}

// A number read from a text. A hexadecimal (&H) or octal (&O) one is a bit pattern: an integer type takes
// it when it fits in the type's width, a signed one as its two's complement (&HFFFF is -1 as a VT_I2).
struct TextNumber {
    double value = 0;
    bool isBitPattern = false;
    std::uint64_t bits = 0;
};

// &H or &O (either case) and at least one digit of that base, nothing else; a sign before it does not
// count, as the system has it.
HRESULT ParseBitPattern(const std::string& s, std::size_t at, TextNumber& number) {
    const char prefix = static_cast<char>(s[at + 1] | 0x20);
    const unsigned base = prefix == 'h' ? 16 : 8;
    at += 2;
    if (at == s.size()) return DISP_E_TYPEMISMATCH;
    std::uint64_t bits = 0;
    bool tooLarge = false;
    for (; at < s.size(); ++at) {
        const char c = static_cast<char>(s[at] | 0x20);
        unsigned digit = base;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        if (digit >= base) return DISP_E_TYPEMISMATCH;
        if (bits > (UINT64_MAX - digit) / base) tooLarge = true;
        bits = bits * base + digit;
    }
    if (tooLarge) return DISP_E_OVERFLOW;
    number.isBitPattern = true;
    number.bits = bits;
    number.value = static_cast<double>(bits);
    return S_OK;
}

// Decimal text: [sign] [blanks] digits [. digits] [e [sign] digits], with a digit before or after the
// point; or a bit pattern (&H1F, &O17). Blanks around it do not count.
HRESULT ParseNumberText(const OLECHAR* text, TextNumber& number) {
    const auto trimmed = TrimmedAscii(text);
    if (!trimmed || trimmed->empty()) return DISP_E_TYPEMISMATCH;
    const std::string& s = *trimmed;
    std::size_t at = 0;
    bool negative = false;
    if (s[at] == '+' || s[at] == '-') negative = s[at++] == '-';
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
    if (at + 1 < s.size() && s[at] == '&' && ((s[at + 1] | 0x20) == 'h' || (s[at + 1] | 0x20) == 'o'))
        return ParseBitPattern(s, at, number);
    const std::size_t mantissaStart = at;
    std::size_t digits = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        ++at, ++digits;
    if (at < s.size() && s[at] == '.') {
        ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at, ++digits;
    }
    if (digits == 0) return DISP_E_TYPEMISMATCH;
    bool negativeExponent = false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) negativeExponent = s[at++] == '-';
        std::size_t exponentDigits = 0;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at, ++exponentDigits;
        if (exponentDigits == 0) return DISP_E_TYPEMISMATCH;
    }
    if (at != s.size()) return DISP_E_TYPEMISMATCH;
    double magnitude = 0;
    const auto [end, error] = std::from_chars(s.data() + mantissaStart, s.data() + s.size(), magnitude);
    if (error == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is an overflow.
        if (!negativeExponent) return DISP_E_OVERFLOW;
        magnitude = 0;
    } else if (error != std::errc() || end != s.data() + s.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    number.value = negative ? -magnitude : magnitude;
    return S_OK;
}

bool EqualsIgnoringAsciiCase(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; text[i] != 0 && word[i] != 0; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return i == text.size() && word[i] == 0;
}

// Nearest integer, halves to the even neighbour.
double RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5) return floor + 1;
    if (fraction < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// A bit pattern in the target's width: within it, signed types take it as two's complement.
HRESULT BitsToInteger(std::uint64_t bits, VARTYPE type, std::int64_t& out) {
    const int width = 8 * WidthOf(type);
    if (bits > (std::uint64_t{1} << width) - 1) return DISP_E_OVERFLOW;
    const IntegerRange range = RangeOf(type);
    out = static_cast<std::int64_t>(bits);
    if (range.min < 0 && out > range.max) out -= std::int64_t{1} << width;
    return S_OK;
}

HRESULT ToInteger(const SourceValue& value, VARTYPE type, std::int64_t& out) {
    const IntegerRange range = RangeOf(type);
    switch (value.kind) {
    case SourceValue::Kind::Empty:
        out = 0;
        return S_OK;
    case SourceValue::Kind::Boolean:
        // True is all bits set in the target's width.
        out = value.boolean;
        if (range.min == 0) out &= range.max;
        return S_OK;
    case SourceValue::Kind::Integer:
        // Between the signed and unsigned type of one width the bits are taken as they are (-1 becomes
        // 0xFFFFFFFF), as the system does; across widths the range counts.
        if (value.integerBytes != WidthOf(type) && (value.integer < range.min || value.integer > range.max))
            return DISP_E_OVERFLOW;
        out = value.integer;
        return S_OK;
    case SourceValue::Kind::Floating:
    case SourceValue::Kind::Text: {
        double number = value.floating;
        if (value.kind == SourceValue::Kind::Text) {
            TextNumber parsed;
            const HRESULT hr = ParseNumberText(value.text, parsed);
            if (FAILED(hr)) return hr;
            if (parsed.isBitPattern) return BitsToInteger(parsed.bits, type, out);
            number = parsed.value;
        }
        if (!std::isfinite(number)) return DISP_E_OVERFLOW;
        const double rounded = RoundHalfEven(number);
        if (rounded < static_cast<double>(range.min) || rounded > static_cast<double>(range.max))
            return DISP_E_OVERFLOW;
        out = static_cast<std::int64_t>(rounded);
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToDouble(const SourceValue& value, double& out) {
    switch (value.kind) {
    case SourceValue::Kind::Empty:
        out = 0;
        return S_OK;
    case SourceValue::Kind::Boolean:
        out = value.boolean;
        return S_OK;
    case SourceValue::Kind::Integer:
        out = static_cast<double>(value.integer);
        return S_OK;
    case SourceValue::Kind::Floating:
        out = value.floating;
        return S_OK;
    case SourceValue::Kind::Text: {
        TextNumber parsed;
        const HRESULT hr = ParseNumberText(value.text, parsed);
        if (SUCCEEDED(hr)) out = parsed.value;
        return hr;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToBoolean(const SourceValue& value, VARIANT_BOOL& out) {
    switch (value.kind) {
    case SourceValue::Kind::Empty:
        out = VARIANT_FALSE;
        return S_OK;
    case SourceValue::Kind::Boolean:
        out = value.boolean;
        return S_OK;
    case SourceValue::Kind::Integer:
        out = value.integer != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case SourceValue::Kind::Floating:
        out = value.floating != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case SourceValue::Kind::Text: {
        const auto trimmed = TrimmedAscii(value.text);
        if (trimmed && EqualsIgnoringAsciiCase(*trimmed, "true")) {
            out = VARIANT_TRUE;
            return S_OK;
        }
        if (trimmed && EqualsIgnoringAsciiCase(*trimmed, "false")) {
            out = VARIANT_FALSE;
            return S_OK;
        }
        TextNumber parsed;
        const HRESULT hr = ParseNumberText(value.text, parsed);
        if (FAILED(hr)) return hr;
        out = parsed.value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

HRESULT ToText(const SourceValue& value, BSTR& out) {
    std::string text;
    switch (value.kind) {
    case SourceValue::Kind::Empty:
        break;
    case SourceValue::Kind::Boolean:
        // As the number: the words come only on request (VARIANT_ALPHABOOL), which Invoke does not make.
        text = value.boolean != VARIANT_FALSE ? "-1" : "0";
        break;
    case SourceValue::Kind::Integer:
        text = std::to_string(value.integer);
        break;
    case SourceValue::Kind::Floating: {
        // As many significant digits as the type carries: 7 for a single, 15 for a double.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, value.fromSingle ? "%.7G" : "%.15G", value.floating);
        text = buffer;
        break;
    }
    case SourceValue::Kind::Text:
        out = SysAllocStringLen(value.text,
                                value.text == nullptr ? 0 : SysStringLen(const_cast<BSTR>(value.text)));
        return out == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    std::u16string wide(text.begin(), text.end()); // ASCII only
    out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT Convert(const SourceValue& value, VARTYPE type, VARIANT& result) {
    VariantInit(&result);
    if (type == VT_EMPTY) return S_OK;
    HRESULT hr = S_OK;
    if (IsIntegerType(type)) {
        std::int64_t integer = 0;
        hr = ToInteger(value, type, integer);
        if (FAILED(hr)) return hr;
        switch (type) {
        case VT_I1:
            result.cVal = static_cast<CHAR>(integer);
            break;
        case VT_I2:
            result.iVal = static_cast<SHORT>(integer);
            break;
        case VT_UI1:
            result.bVal = static_cast<BYTE>(integer);
            break;
        case VT_UI2:
            result.uiVal = static_cast<USHORT>(integer);
            break;
        case VT_UI4:
            result.ulVal = static_cast<ULONG>(integer);
            break;
        case VT_UINT:
            result.uintVal = static_cast<UINT>(integer);
            break;
        case VT_INT:
            result.intVal = static_cast<INT>(integer);
            break;
        default:
            result.lVal = static_cast<LONG>(integer);
            break;
        }
    } else if (type == VT_R4 || type == VT_R8) {
        double number = 0;
        hr = ToDouble(value, number);
        if (FAILED(hr)) return hr;
        if (type == VT_R8) {
            result.dblVal = number;
        } else {
            if (std::fabs(number) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
            result.fltVal = static_cast<float>(number);
        }
    } else if (type == VT_BOOL) {
        hr = ToBoolean(value, result.boolVal);
        if (FAILED(hr)) return hr;
    } else {
        hr = ToText(value, result.bstrVal);
        if (FAILED(hr)) return hr;
    }
    result.vt = type;
    return S_OK;
}

} // namespace

HRESULT ChangeVariantType(VARIANT* destination, const VARIANT* source, VARTYPE type) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (!IsConvertibleType(type))
        return IsVariantValueType(type & ~VT_BYREF) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    SourceValue value;
    HRESULT hr = ReadSource(*source, value);
    if (FAILED(hr)) return hr;
    VARIANT result;
    hr = Convert(value, type, result);
    if (FAILED(hr)) return hr;
    // Cleared only now: the source may be the destination, and its text has been copied above.
    hr = VariantClear(destination);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *destination = result;
    return S_OK;
}

} // namespace platform
