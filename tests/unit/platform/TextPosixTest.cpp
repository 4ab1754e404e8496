// On Linux the library's 8-bit texts are UTF-8: exact conversions, and exactly how damaged input is
// replaced (one U+FFFD for each maximal part of a sequence that cannot be completed).
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

using platform::AnsiToWide;
using platform::WideToAnsi;

TEST(TextPosixTest, Utf8ToUtf16) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"two bytes", "caf\xc3\xa9", u"caf\u00e9"},
        {"three bytes", "\xe2\x82\xac 5", u"\u20ac 5"},
        {"four bytes become a surrogate pair", "\xf0\x9f\x98\x80", u"\xd83d\xde00"},
        {"lowest and highest of each length",
         "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         u"\u0080\u07ff\u0800\uffff\xd800\xdc00\xdbff\xdfff"},
        {"a stray continuation byte", "a\x80z", u"a\ufffdz"},
        {"C0 and C1 never start a sequence", "\xc0\xaf\xc1\xbf", u"\ufffd\ufffd\ufffd\ufffd"},
        {"overlong three bytes", "\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", u"\ufffd\ufffd\ufffd\ufffd"},
        {"an encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"just below the surrogates", "\xed\x9f\xbf", u"\ud7ff"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"F5 and above", "\xf5\x80\xff", u"\ufffd\ufffd\ufffd"},
        {"a sequence cut short by an ASCII byte",
         "\xe2\x82"
         "A",
         u"\ufffdA"},
        {"a sequence cut short by another lead byte", "\xf0\x9f\xc3\xa9", u"\ufffd\u00e9"},
        {"a sequence cut short by the end", "ok\xf0\x9f\x98", u"ok\ufffd"},
        {"a zero byte is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnsiToWide(c.utf8), c.utf16);
    }
}

TEST(TextPosixTest, Utf16ToUtf8) {
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {"two bytes", u"caf\u00e9", "caf\xc3\xa9"},
        {"three bytes", u"\u20ac", "\xe2\x82\xac"},
        {"a surrogate pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {"a lone high surrogate", u"a\xd83dz", "a\xef\xbf\xbdz"},
        {"a lone low surrogate", u"\xde00", "\xef\xbf\xbd"},
        {"a high surrogate at the end", u"a\xd83d", "a\xef\xbf\xbd"},
        {"two high surrogates, then a low one", u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
        {"a low surrogate before a high one", u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToAnsi(c.utf16), c.utf8);
    }
}

TEST(TextPosixTest, EveryCharacterRoundTrips) {
    for (char32_t value = 1; value <= 0x10FFFF; ++value) {
        if (value >= 0xD800 && value <= 0xDFFF) continue;
        std::u16string wide;
        if (value < 0x10000) {
            wide.push_back(static_cast<char16_t>(value));
        } else {
            wide.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        }
        const std::string utf8 = WideToAnsi(wide);
        const std::size_t expectedBytes = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        ASSERT_EQ(utf8.size(), expectedBytes) << std::hex << static_cast<unsigned long>(value);
        ASSERT_EQ(AnsiToWide(utf8), wide) << std::hex << static_cast<unsigned long>(value);
    }
}

} // namespace
