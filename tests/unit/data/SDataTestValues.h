// Shared by the SData tests: values built from their exact bytes, and names instead of numbers in the
// messages of a failing case.
#pragma once

#include "data/SData.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

// The four value bytes in memory order, compared byte for byte and printed in hex.
struct Bytes4 {
    std::uint8_t b[4];
    bool operator==(const Bytes4&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bytes4& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "{%02X %02X %02X %02X}", bytes.b[0], bytes.b[1], bytes.b[2], bytes.b[3]);
    return os << text;
}

inline Bytes4 BytesOf(const SData& value) {
    char raw[4];
    value.BufferGet(raw);
    Bytes4 bytes;
    for (int i = 0; i < 4; ++i)
        bytes.b[i] = static_cast<std::uint8_t>(raw[i]);
    return bytes;
}

// A value of any tag (also one outside the table) holding exactly these bytes.
inline SData Raw(TD_TYPE type, Bytes4 bytes) {
    SData value;
    value.SetType(type);
    value.BufferSet(reinterpret_cast<const char*>(bytes.b));
    return value;
}

// Records SD_ERR_TEXT without touching tag or value, whatever the value is: a prefix with no digits.
inline void RecordTextError(SData& value) {
    value.SetData("0x");
}

inline const char* NameOf(TD_TYPE type) {
    static const char* const kNames[] = {"TD_NONE",  "TD_CHAR", "TD_BOOL",  "TD_BYTE",
                                         "TD_SHORT", "TD_WORD", "TD_LONG",  "TD_DWORD",
                                         "TD_FLOAT", "TD_HEX8", "TD_HEX16", "TD_HEX32"};
    return type >= 0 && type < 12 ? kNames[type] : "tag outside the table";
}

inline void PrintTo(TD_TYPE type, std::ostream* os) {
    *os << NameOf(type) << " (" << int{type} << ")";
}

inline void PrintTo(SDATA_ERR error, std::ostream* os) {
    static const char* const kNames[] = {"SD_OK",      "SD_ERR_TYPE",     "SD_ERR_MIN",
                                         "SD_ERR_MAX", "SD_ERR_FRACTION", "SD_ERR_TEXT"};
    *os << (error >= 0 && error < 6 ? kNames[error] : "unknown") << " (" << int{error} << ")";
}

// Every tag a value can hold: the table's and one on each side of it.
inline constexpr TD_TYPE kEveryTag[] = {TD_NONE,  TD_CHAR,  TD_BOOL,     TD_BYTE,    TD_SHORT,
                                        TD_WORD,  TD_LONG,  TD_DWORD,    TD_FLOAT,   TD_HEX8,
                                        TD_HEX16, TD_HEX32, TD_TYPE(12), TD_TYPE(-1)};

inline constexpr TD_TYPE kIntegerTags[] = {TD_CHAR, TD_BOOL,  TD_BYTE, TD_SHORT, TD_WORD,
                                           TD_LONG, TD_DWORD, TD_HEX8, TD_HEX16, TD_HEX32};
