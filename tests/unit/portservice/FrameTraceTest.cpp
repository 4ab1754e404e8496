// The frame trace's timestamps: UTC to the millisecond, ISO 8601, the same on every system.
#include "portservice/FrameTrace.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using portservice::FrameTrace;
using namespace std::chrono;

TEST(FrameTrace, TimestampsAreUtcIso8601ToTheMillisecond) {
    struct Case {
        system_clock::time_point when;
        const char* text;
    };
    const Case cases[] = {
        {sys_days{1970y / January / 1}, "1970-01-01T00:00:00.000Z"},
        {sys_days{2026y / December / 24} + 11h + 55min + 11s + 123ms, "2026-12-24T11:55:11.123Z"},
        // The last millisecond of a leap day; a microsecond more is still that millisecond.
        {sys_days{2024y / February / 29} + 23h + 59min + 59s + 999ms + 999us, "2024-02-29T23:59:59.999Z"},
        {sys_days{2000y / March / 1} + 7ms, "2000-03-01T00:00:00.007Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameTrace::TimestampText(c.when), c.text);
}

} // namespace
