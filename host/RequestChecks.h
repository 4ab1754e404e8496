// What a request is refused for before anything is sent, and whether a verified write read back what it
// wrote. The engine would keep the low bits of a value too wide for its member or its number and write
// what the host never asked for: the library refuses such a value first (Outcome::Invalid).
#pragma once

#include "qvtdevice/Drive.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvtdevice {

// A parameter any request may name: a number 0 to 65535 and a sub-index from 0.
bool ValidParameter(Parameter parameter);
// Invalid, naming the parameter that is none.
Result<> BadParameter(Parameter parameter);

// The member an integer goes through and the value sent, when it fits there and in the number; else
// none, and why.
std::optional<Value> IntegerToWrite(int number, std::int64_t integer, ValueKind kind, std::string& why);
// The float sent through ParFloat, when it is a number and its whole part fits the number; else none,
// and why.
std::optional<Value> FloatToWrite(int number, float real, std::string& why);

// Success when the value read back is the one written (an int by its 16 bits); else Mismatch with both.
Result<> CompareReadBack(const Value& written, const Value& back);

} // namespace qvtdevice
