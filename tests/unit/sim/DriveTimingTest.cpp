// When the drive starts each reply, given when its requests came in: the turnaround after a request, the
// think time after the reply before, a late reply holding up the requests behind it, and a drive that
// drops what comes in while it is busy. Times are worked out, never measured.
#include "sim/DriveTiming.h"
#include "sim/LinePacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using qvtsim::DriveTiming;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds C = qvtsim::LinePacer::kCharacterTime;
const Clock::time_point kT0 = Clock::time_point{} + milliseconds(1000);

struct Request {
    nanoseconds end;                  // from kT0
    nanoseconds late{};               // beyond the turnaround
    std::size_t characters = 4;       // of the reply; 0: the request never reached the drive
    std::optional<nanoseconds> start; // of the reply, from kT0; none: ignored
};

struct TimingCase {
    const char* name;
    milliseconds think;
    milliseconds turnaround;
    bool ignoresWhileBusy;
    nanoseconds characterTime;
    std::vector<Request> requests;
};

const TimingCase kCases[] = {
    {"an idle drive answers after its turnaround",
     milliseconds(20),
     milliseconds(3),
     false,
     C,
     {{milliseconds(10), {}, 4, milliseconds(13)}}},
    {"a request that came in during a reply waits for the think time after it",
     milliseconds(20),
     milliseconds(0),
     false,
     C,
     {{4 * C, {}, 4, 4 * C}, {5 * C, {}, 4, 8 * C + milliseconds(20)}}},
    // The host gave up on the late reply after its 100 ms and asked again, twice.
    {"a late reply holds up the queue: each reply behind it the think time after the one before",
     milliseconds(20),
     milliseconds(0),
     false,
     C,
     {{4 * C, milliseconds(590), 4, 4 * C + milliseconds(590)},
      {milliseconds(104), {}, 4, 8 * C + milliseconds(590) + milliseconds(20)},
      {milliseconds(208), {}, 4, 12 * C + milliseconds(590) + milliseconds(40)}}},
    {"a late reply behind another is late from when the drive takes its request up",
     milliseconds(5),
     milliseconds(0),
     false,
     C,
     {{4 * C, milliseconds(100), 4, 4 * C + milliseconds(100)},
      {milliseconds(50), milliseconds(30), 4, 8 * C + milliseconds(105) + milliseconds(30)}}},
    {"the turnaround counts when it ends later than the think time",
     milliseconds(3),
     milliseconds(10),
     false,
     C,
     {{milliseconds(0), {}, 4, milliseconds(10)}, {milliseconds(11), {}, 4, milliseconds(21)}}},
    {"a request that never reached the drive leaves it free",
     milliseconds(20),
     milliseconds(2),
     false,
     C,
     {{4 * C, {}, 0, 4 * C + milliseconds(2)}, {8 * C, {}, 4, 8 * C + milliseconds(2)}}},
    {"no think time: a queued reply straight after the late one",
     milliseconds(0),
     milliseconds(0),
     false,
     C,
     {{milliseconds(0), milliseconds(100), 4, milliseconds(100)},
      {milliseconds(50), {}, 4, milliseconds(100) + 4 * C}}},
    {"unpaced: a reply takes no time, the think time still does",
     milliseconds(20),
     milliseconds(0),
     false,
     nanoseconds::zero(),
     {{milliseconds(0), {}, 4, milliseconds(0)},
      {milliseconds(0), {}, 4, milliseconds(20)},
      {milliseconds(50), {}, 4, milliseconds(50)}}},
    {"busy-ignore: dropped during the late wait and the think time, taken from its end on",
     milliseconds(20),
     milliseconds(0),
     true,
     C,
     {{4 * C, milliseconds(590), 4, 4 * C + milliseconds(590)},
      {milliseconds(104), {}, 4, std::nullopt},
      {8 * C + milliseconds(600), {}, 4, std::nullopt},
      {8 * C + milliseconds(610), {}, 4, 8 * C + milliseconds(610)}}},
    {"busy-ignore: dropped during the turnaround and the reply's own characters",
     milliseconds(0),
     milliseconds(10),
     true,
     C,
     {{milliseconds(0), {}, 4, milliseconds(10)},
      {milliseconds(5), {}, 4, std::nullopt},
      {milliseconds(10) + 2 * C, {}, 4, std::nullopt},
      {milliseconds(10) + 4 * C, {}, 4, milliseconds(20) + 4 * C}}},
    {"busy-ignore: a request that never reached the drive leaves it free",
     milliseconds(20),
     milliseconds(0),
     true,
     C,
     {{milliseconds(0), {}, 0, milliseconds(0)}, {milliseconds(1), {}, 4, milliseconds(1)}}},
};

TEST(DriveTimingSchedule, EachReplyStartsWhenTheDriveIsFreeForIt) {
    for (const TimingCase& test : kCases) {
        SCOPED_TRACE(test.name);
        DriveTiming timing(test.think, test.ignoresWhileBusy, test.characterTime);
        int number = 0;
        for (const Request& request : test.requests) {
            SCOPED_TRACE("request " + std::to_string(++number));
            const Clock::time_point end = kT0 + request.end;
            if (timing.Ignores(end)) {
                EXPECT_FALSE(request.start.has_value()) << "ignored";
                continue;
            }
            ASSERT_TRUE(request.start.has_value()) << "answered";
            EXPECT_EQ(timing.Schedule(end, test.turnaround, request.late, request.characters) - kT0,
                      *request.start);
        }
    }
}

TEST(DriveTimingSchedule, ALostLinkLeavesTheDriveFree) {
    DriveTiming timing(milliseconds(20), true, C);
    const Clock::time_point start = timing.Schedule(kT0, milliseconds(0), milliseconds(500), 4);
    EXPECT_EQ(timing.BusyUntil(), start + 4 * C + milliseconds(20));
    EXPECT_TRUE(timing.Ignores(kT0 + milliseconds(100)));
    timing.Reset();
    EXPECT_FALSE(timing.Ignores(kT0 + milliseconds(100)));
    EXPECT_EQ(timing.Schedule(kT0 + milliseconds(100), milliseconds(0), milliseconds(0), 4),
              kT0 + milliseconds(100));
}

} // namespace
