// Conversion between the ANSI code page, in which the library keeps its texts, and UTF-16. On Windows the
// ANSI code page is the system's; elsewhere it is UTF-8. Malformed input, and a lone surrogate, becomes
// U+FFFD; on Windows a character the code page lacks becomes '?' on the way back. The conversions never fail.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

} // namespace platform
