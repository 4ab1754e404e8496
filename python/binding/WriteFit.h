// Whether a value fits the parameter it is written to, judged before anything is sent: the object and the
// engine take any value and keep its low bits, so a value too wide for its register or field would
// reach the drive as another value.
#pragma once

#include <cstdint>
#include <string>

namespace qvtpython {

// Empty when value fits: the number's width through the C++ API's own check (a 16-bit register, the
// 32 bits of an entry's field 0), and the width of a bit field (of a single register or of an entry) by
// the drive's field tables. Numbers the object cannot write are left to the object, which refuses them.
std::string WriteMisfit(int number, int sub, std::int64_t value);

} // namespace qvtpython
