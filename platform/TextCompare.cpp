#include "platform/Text.h"

namespace platform {

namespace {

template <typename Char> Char FoldAscii(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <typename Char>
bool SameIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

} // namespace

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return SameIgnoringAsciiCase(a, b);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return SameIgnoringAsciiCase(a, b);
}

} // namespace platform
