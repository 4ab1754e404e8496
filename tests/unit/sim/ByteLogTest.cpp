// The byte log as a test reads it: a line per character with its direction, its two times in
// microseconds and the character; and a path it cannot write refused at once.
#include "sim/ByteLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using qvtsim::ByteLog;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

TEST(ByteLogFile, ALinePerCharacterWithItsTimes) {
    testsupport::ScratchDir dir;
    const auto path = dir.Path() / "bytes.log";
    {
        ByteLog log;
        log.Record(ByteLog::Direction::ToHost, Clock::time_point{}, Clock::time_point{}, 0x11); // not open
        ASSERT_EQ(log.Open(path.string()), "");
        log.Record(ByteLog::Direction::FromHost, Clock::time_point{} + microseconds(81234567890),
                   Clock::time_point{} + microseconds(81234567001), 0x05);
        log.Record(ByteLog::Direction::ToHost, Clock::time_point{} + microseconds(81234569000),
                   Clock::time_point{} + std::chrono::nanoseconds(81234569123999), 0xA3);
        log.Record(ByteLog::Direction::ToHost, Clock::time_point{}, Clock::time_point{} + microseconds(7),
                   0x00);
    } // written out as the log goes
    const std::string text = testsupport::ReadFileBytes(path);
    const std::size_t firstLine = text.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(text.front(), '#');
    EXPECT_EQ(text.substr(firstLine + 1), "in 81234567890 81234567001 05\n"
                                          "out 81234569000 81234569123 A3\n"
                                          "out 0 7 00\n");
}

TEST(ByteLogFile, RefusesAPathItCannotWrite) {
    testsupport::ScratchDir dir;
    ByteLog log;
    EXPECT_NE(log.Open((dir.Path() / "no-such-folder" / "bytes.log").string()), "");
    EXPECT_FALSE(log.IsOpen());
}

} // namespace
