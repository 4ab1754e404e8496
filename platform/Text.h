// Conversion between the ANSI code page, in which the library keeps its texts, and UTF-16. On Windows the
// ANSI code page is the system's; elsewhere it is UTF-8. Malformed input, and a lone surrogate, becomes
// U+FFFD; on Windows a character the code page lacks becomes '?' on the way back. The conversions never fail.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Names that COM and automation compare without regard to case (ProgIDs, member names) compare so here:
// the letters A to Z equal a to z, every other character only itself.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b);
// The same for 8-bit text (registry key and value names, answers typed at a terminal).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

} // namespace platform
