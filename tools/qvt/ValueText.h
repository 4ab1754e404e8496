// The command line's numbers and values: parameter numbers and ranges (1000..1010), assignments
// (1020=4660), and whether a value fits the automation member it is written through. Everything is checked
// before the first frame goes out.
#pragma once

#include "qvtdevice/Drive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvt {

using ValueKind = qvtdevice::ValueKind;
using Reading = qvtdevice::Value;

// "1005" or "1000..1010" (inclusive), numbers from 0 to 65535; appends them in order. False with why.
bool ParseNumbers(const std::string& text, std::vector<int>& numbers, std::string& why);

// "1000-1100" or "1000..1100" (inclusive, any length), or one number: first and last. False with why.
bool ParseNumberRange(const std::string& text, int& first, int& last, std::string& why);

// "read --kind" and "write --kind" (--as their old spelling): word, int, dword, float or auto.
bool ParseKind(const std::string& text, ValueKind& kind);
using qvtdevice::KindName;

struct Assignment {
    int number = 0;
    ValueKind kind = ValueKind::Word; // the member it goes through, never Auto
    std::int64_t integer = 0;
    float real = 0;
    std::string text; // the value as given
};

// "N=VALUE" written as kind (auto: a double word for the 32-bit numbers, a signed word for a negative value,
// a word otherwise). False with why when the text is not an assignment or the value does not fit.
bool ParseAssignment(const std::string& text, ValueKind kind, Assignment& assignment, std::string& why);

// The value as the table shows it, and its hexadecimal form (empty for a float).
std::string ValueText(const Reading& value);
// The value of a number as the text and CSV tables show it: 65000, the variant tag, as its four
// characters, first in the low byte ("QVT9"); any other as ValueText.
std::string NumberValueText(int number, const Reading& value);
std::string HexText(const Reading& value);

} // namespace qvt
