// Whether a value fits the parameter it is written to, judged before anything is sent: the object and the
// engine take any value and keep its low bits, so a value too wide for its register or field would
// reach the drive as another value.
#pragma once

#include <cstdint>
#include <string>

namespace qvtpython {

// Empty when value fits, by the C++ API's own check: the number's width (a 16-bit register, the 32 bits
// of an entry's field 0, the width of a bit field of a single register or of an entry).
std::string WriteMisfit(int number, int sub, std::int64_t value);

} // namespace qvtpython
