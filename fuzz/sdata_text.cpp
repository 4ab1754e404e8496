// Reads arbitrary text into a value of every type and checks what must hold whatever a host types: the
// outcome is recorded, a refused text changes nothing, a stored number lies within the type's limits, the
// text forms of the result read back to the same bytes, and the buffer form never writes past its limit.
#include "data/SData.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FuzzedSData : public SData {
public:
    using SData::SetFloat;
    using SData::ZeroFilter;
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A pattern that is a valid value of every type (the first byte is 1, a TD_BOOL's true; as a TD_FLOAT
// it is a small finite number), so that an unchanged value still reads back through its text forms.
constexpr char kSeed[4] = {0x01, 0x5A, static_cast<char>(0xC3), 0x3C};

FuzzedSData Seeded(TD_TYPE type) {
    FuzzedSData value;
    value.SetType(type);
    value.BufferSet(kSeed);
    return value;
}

bool SameBytes(const SData& left, const SData& right) {
    char a[4];
    char b[4];
    left.BufferGet(a);
    right.BufferGet(b);
    return std::memcmp(a, b, sizeof a) == 0;
}

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// Every character that some accepted number form may contain.
bool OnlyNumberCharacters(const std::string& text) {
    return text.find_first_not_of(" \t\n\v\f\r+-.0123456789abcdefABCDEFxX") == std::string::npos;
}

void CheckBufferForm(const SData& value) {
    std::string text;
    value.GetData(&text);
    for (int len = -1; len <= 12; ++len) {
        // Exactly the len + 1 bytes a caller must provide: a write beyond them is caught by the sanitizer.
        std::vector<char> buffer(static_cast<std::size_t>(len < 0 ? 1 : len + 1), '#');
        value.GetData(buffer.data(), len);
        if (len < 0) {
            Check(buffer[0] == '#');
        } else if (text.size() <= static_cast<std::size_t>(len)) {
            Check(std::memcmp(buffer.data(), text.c_str(), text.size() + 1) == 0);
            for (std::size_t i = text.size() + 1; i < buffer.size(); ++i)
                Check(buffer[i] == '#');
        } else {
            for (int i = 0; i < len; ++i)
                Check(buffer[static_cast<std::size_t>(i)] == (i < 3 ? 'e' : '\0'));
            Check(buffer[static_cast<std::size_t>(len)] == (len <= 3 ? '\0' : '#'));
        }
    }
}

void CheckReadBack(const SData& value, TD_TYPE type) {
    std::string hex;
    value.GetDataHex(&hex);
    FuzzedSData from_hex = Seeded(type);
    Check(from_hex.SetData(hex) == SD_OK);
    Check(SameBytes(from_hex, value));
    if (type != TD_FLOAT) {
        std::string decimal;
        value.GetData(&decimal);
        FuzzedSData from_decimal = Seeded(type);
        Check(from_decimal.SetData(decimal) == SD_OK);
        Check(SameBytes(from_decimal, value));
    }
}

void CheckZeroFilter(const std::string& text) {
    FuzzedSData value;
    std::string filtered = text;
    value.ZeroFilter(filtered);
    if (filtered == text || filtered == "0") return;
    // Otherwise the text lost a run of spaces followed by zeros, and what is left does not start with a zero.
    Check(!filtered.empty() && filtered.size() < text.size());
    const std::string removed = text.substr(0, text.size() - filtered.size());
    Check(text.compare(removed.size(), filtered.size(), filtered) == 0);
    Check(removed.find_first_not_of(" 0") == std::string::npos && removed.back() == '0');
    Check(removed.find("0 ") == std::string::npos);
    Check(filtered[0] != '0');
}

void CheckTextRead(const std::string& whole, const std::string& text, TD_TYPE type) {
    FuzzedSData value = Seeded(type);
    const FuzzedSData before = Seeded(type);
    const SDATA_ERR outcome = value.SetData(whole.c_str());

    Check(value.LastError() == outcome);
    Check(value.GetType() == type);
    Check(outcome == SD_OK || outcome == SD_ERR_TYPE || outcome == SD_ERR_MIN || outcome == SD_ERR_MAX ||
          outcome == SD_ERR_TEXT);
    if (outcome == SD_ERR_TYPE) Check(type == TD_NONE);
    if (IsBlank(text)) Check(outcome == SD_OK && SameBytes(value, before));
    if (outcome == SD_ERR_TEXT || outcome == SD_ERR_TYPE || type == TD_NONE) {
        Check(SameBytes(value, before));
    } else {
        double number = 0;
        value.GetData(number);
        Check(!std::isnan(number) && number >= value.LimMin() && number <= value.LimMax());
        if (outcome == SD_ERR_MIN) Check(number == value.LimMin());
        if (outcome == SD_ERR_MAX) Check(number == value.LimMax());
        Check(OnlyNumberCharacters(text));
    }

    // The string entry point reads the same characters, and a NUL among them is never part of a number.
    FuzzedSData through_string = Seeded(type);
    std::string argument = whole;
    const SDATA_ERR string_outcome = through_string.SetData(argument);
    Check(argument == whole);
    if (whole.size() == text.size()) {
        Check(string_outcome == outcome && SameBytes(through_string, value));
    } else {
        Check(string_outcome == SD_ERR_TEXT || string_outcome == SD_ERR_TYPE);
        Check(SameBytes(through_string, before));
    }

    if (type != TD_NONE) {
        CheckReadBack(value, type);
        CheckBufferForm(value);
    }
}

// The float reader on its own, given the text as the characters after a "0x" or as a decimal text.
void CheckSetFloat(const std::string& text) {
    for (const int base : {10, 16, 8}) {
        FuzzedSData value = Seeded(TD_FLOAT);
        std::string argument = text;
        const SDATA_ERR outcome = value.SetFloat(argument, base);
        Check(value.LastError() == outcome);
        if (base == 8) Check(outcome == SD_ERR_TYPE);
        if (base == 16 && outcome != SD_ERR_TEXT) Check(text.size() == 8);
        if (outcome == SD_ERR_TEXT || outcome == SD_ERR_TYPE) {
            Check(SameBytes(value, Seeded(TD_FLOAT)));
        } else {
            float number = 0;
            value.GetData(number);
            Check(std::isfinite(number));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string text = whole.c_str(); // what SetData(const char*) sees: up to the first NUL
    for (int tag = TD_NONE; tag <= TD_HEX32; ++tag)
        CheckTextRead(whole, text, static_cast<TD_TYPE>(tag));
    CheckSetFloat(whole);
    CheckZeroFilter(whole);
    return 0;
}
