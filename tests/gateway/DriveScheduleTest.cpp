// The poll schedule of a drive: each cycle at a whole number of intervals after the line opened, however
// long the cycles before it took, and never more than an interval late.
#include "gateway/DriveWorker.h"

#include <gtest/gtest.h>

namespace {

using gateway::DriveWorker;
using namespace std::chrono_literals;

TEST(DriveSchedule, TheNextCycleKeepsTheBeatAndIsNeverAnIntervalLate) {
    struct Case {
        const char* what;
        std::chrono::milliseconds now;  // when the cycle scheduled at 0 ended
        std::chrono::milliseconds next; // when the next one is due
    };
    const std::chrono::milliseconds interval = 1000ms;
    const Case cases[] = {
        {"a short cycle: the next an interval after this one's time, not after its end", 140ms, 1000ms},
        {"a cycle that started late still leaves the next on the beat", 990ms, 1000ms},
        {"a cycle that ended just on the next one's time", 1000ms, 1000ms},
        {"a long cycle: the next at once, late by less than an interval", 1500ms, 1000ms},
        {"a cycle that ended an interval past the next one's time skips it", 2000ms, 2000ms},
        {"a cycle far too long skips to the latest time on the beat", 4700ms, 4000ms},
    };
    const DriveWorker::Clock::time_point start{};
    for (const Case& c : cases) {
        const auto next = DriveWorker::NextCycle(start, start + c.now, interval);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(next - start), c.next) << c.what;
        EXPECT_LE(start + c.now - next, interval - 1ms) << c.what;
    }
}

} // namespace
