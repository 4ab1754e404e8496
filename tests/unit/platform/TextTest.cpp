// What the text conversions promise on every system: ASCII passes both ways unchanged.
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, AsciiRoundTripsUnchanged) {
    std::string ascii;
    std::u16string wide;
    for (int c = 1; c < 0x80; ++c) {
        ascii.push_back(static_cast<char>(c));
        wide.push_back(static_cast<char16_t>(c));
    }
    const struct {
        const char* name;
        std::string ansi;
        std::u16string wide;
    } cases[] = {
        {"empty", "", u""},
        {"every ASCII character but zero", ascii, wide},
        {"a catalogue text", "The drive did not answer within the reply timeout",
         u"The drive did not answer within the reply timeout"},
        {"a zero inside the text", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::AnsiToWide(c.ansi), c.wide);
        EXPECT_EQ(platform::WideToAnsi(c.wide), c.ansi);
    }
}

} // namespace
