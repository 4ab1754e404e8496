// Frames gathered from the characters of the line, whatever pieces they come in, with the silence rule
// that drops a torn frame; and the timing of a paced line, on a clock the test sets.
#include "SimTestFrames.h"

#include "sim/FrameAssembler.h"
#include "sim/LinePacer.h"

#include <gtest/gtest.h>

namespace {

using qvtsim::FrameAssembler;
using qvtsim::LinePacer;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point kStart{};

struct PieceCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<int> pieces; // sizes, one piece every millisecond
    std::vector<const char*> frames;
};

const PieceCase kPieces[] = {
    {"whole", {0x05, 0x00, 0x00, 0x05}, {4}, {"05 00 00 05"}},
    {"one and three", {0x05, 0x00, 0x00, 0x05}, {1, 3}, {"05 00 00 05"}},
    {"three and one", {0x05, 0x00, 0x00, 0x05}, {3, 1}, {"05 00 00 05"}},
    {"character by character", {0x85, 0x34, 0x12, 0xA3}, {1, 1, 1, 1}, {"85 34 12 A3"}},
    {"two frames across three pieces",
     {0x85, 0x34, 0x12, 0xA3, 0x05, 0x00, 0x00, 0x05},
     {3, 3, 2},
     {"85 34 12 A3", "05 00 00 05"}},
    {"a damaged frame is a frame all the same", {0x05, 0x00, 0x00, 0x04}, {2, 2}, {"05 00 00 04"}},
    {"an unfinished frame gives nothing yet", {0x05, 0x00, 0x00}, {3}, {}},
};

TEST(FrameAssembly, FramesFromAnyPieces) {
    for (const PieceCase& c : kPieces) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler(FrameAssembler::kDefaultGap);
        std::vector<std::string> frames;
        std::size_t next = 0;
        for (std::size_t piece = 0; piece < c.pieces.size(); ++piece) {
            const Clock::time_point at = kStart + milliseconds(static_cast<int>(piece));
            for (int i = 0; i < c.pieces[piece]; ++i) {
                if (const auto frame = assembler.Feed(c.bytes[next++], at))
                    frames.push_back(simtest::Hex(*frame));
            }
        }
        EXPECT_EQ(frames, std::vector<std::string>(c.frames.begin(), c.frames.end()));
        EXPECT_EQ(assembler.Dropped(), 0u);
    }
}

TEST(FrameAssembly, ASilenceLongerThanTheGapDropsATornFrame) {
    const struct {
        const char* name;
        Clock::duration gap;
        Clock::duration silence;
        std::size_t dropped;
        const char* frame;
    } cases[] = {
        {"longer than the gap", milliseconds(20), milliseconds(20) + microseconds(1), 2, "85 34 12 A3"},
        {"exactly the gap", milliseconds(20), milliseconds(20), 0, "05 00 85 34"},
        {"no gap rule", Clock::duration::zero(), milliseconds(5000), 0, "05 00 85 34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler(c.gap);
        EXPECT_FALSE(assembler.Feed(0x05, kStart));
        EXPECT_FALSE(assembler.Feed(0x00, kStart + microseconds(100)));
        const Clock::time_point resumed = kStart + microseconds(100) + c.silence;
        std::optional<qvtsim::Frame> frame;
        for (std::uint8_t character : {0x85, 0x34, 0x12, 0xA3}) {
            if (const auto completed = assembler.Feed(character, resumed)) {
                frame = completed;
                break;
            }
        }
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(simtest::Hex(*frame), c.frame);
        EXPECT_EQ(assembler.Dropped(), c.dropped);
    }
}

TEST(FrameAssembly, ResetDropsWhatWasGathered) {
    FrameAssembler assembler(FrameAssembler::kDefaultGap);
    assembler.Feed(0x05, kStart);
    assembler.Feed(0x00, kStart);
    assembler.Reset();
    EXPECT_EQ(assembler.Dropped(), 2u);
    EXPECT_FALSE(assembler.Feed(0x85, kStart));
    EXPECT_FALSE(assembler.Feed(0x34, kStart));
    EXPECT_FALSE(assembler.Feed(0x12, kStart));
    const auto frame = assembler.Feed(0xA3, kStart);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(simtest::Hex(*frame), "85 34 12 A3");
}

TEST(LinePacing, CharactersTakeTheirLineTimeInEachDirection) {
    const auto c = LinePacer::kCharacterTime;
    // 11 bits at 9600 baud.
    EXPECT_EQ(c.count(), 1'145'833);
    LinePacer pacer(c);
    // A request written at once arrives a character time apart, the first after one character time.
    EXPECT_EQ(pacer.Receive(kStart), kStart + c);
    EXPECT_EQ(pacer.Receive(kStart), kStart + 2 * c);
    EXPECT_EQ(pacer.Receive(kStart + microseconds(100)), kStart + 3 * c);
    // A character read after the line went idle takes one character time from its reading.
    EXPECT_EQ(pacer.Receive(kStart + milliseconds(50)), kStart + milliseconds(50) + c);
    // The reply goes out at line rate; a second reply queues behind the first.
    const Clock::time_point reply = kStart + milliseconds(60);
    EXPECT_EQ(pacer.Send(reply), reply + c);
    EXPECT_EQ(pacer.Send(reply), reply + 2 * c);
    EXPECT_EQ(pacer.Send(reply + microseconds(10)), reply + 3 * c);
    EXPECT_EQ(pacer.Send(reply + milliseconds(100)), reply + milliseconds(100) + c);
    pacer.Reset();
    EXPECT_EQ(pacer.Send(kStart), kStart + c);
}

TEST(LinePacing, WithoutPacingEveryCharacterIsThereAtOnce) {
    LinePacer pacer(std::chrono::nanoseconds::zero());
    EXPECT_EQ(pacer.Receive(kStart + milliseconds(3)), kStart + milliseconds(3));
    EXPECT_EQ(pacer.Receive(kStart + milliseconds(3)), kStart + milliseconds(3));
    EXPECT_EQ(pacer.Send(kStart + milliseconds(4)), kStart + milliseconds(4));
    EXPECT_EQ(pacer.Send(kStart + milliseconds(4)), kStart + milliseconds(4));
}

} // namespace
