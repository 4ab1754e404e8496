// The drive behind its fault plan, as the line sees it: the bytes each frame gets back (none for a lost
// request), how long after the request they start, and whether the request was carried out.
#include "SimTestFrames.h"

#include "sim/VirtualDrive.h"

#include <gtest/gtest.h>

namespace {

using qvtsim::DriveOptions;
using qvtsim::FaultKind;
using qvtsim::FaultPlan;
using qvtsim::FaultRule;
using qvtsim::VirtualDrive;

struct Step {
    qvtsim::Frame request;
    const char* sent; // hex, empty for silence
    int delayMs = 0;
};

struct FaultCase {
    const char* name;
    std::vector<FaultRule> rules;
    std::vector<Step> steps;
    int turnaroundMs = 0;
};

FaultRule At(std::uint64_t frame, FaultKind kind, std::uint32_t argument = 0) {
    return {frame, 0.0, {kind, argument}};
}

constexpr qvtsim::Frame kWrite1234{0x85, 0x34, 0x12, 0xA3};
constexpr qvtsim::Frame kRead5{0x05, 0x00, 0x00, 0x05};
constexpr const char* kDefault5 = "00 05 05 00";
constexpr const char* kWritten1234 = "00 34 12 26";

const FaultCase kFaults[] = {
    {"no reply: the request is lost and not carried out",
     {At(1, FaultKind::NoReply)},
     {{kWrite1234, ""}, {kRead5, kDefault5}}},
    {"bad check byte: carried out, the reply's lowest check bit flipped",
     {At(1, FaultKind::BadCheck)},
     {{kWrite1234, "00 34 12 27"}, {kRead5, kWritten1234}}},
    {"busy twice: neither busy frame carried out, the third one is",
     {At(2, FaultKind::Busy, 2)},
     {{kRead5, kDefault5},
      {kWrite1234, "41 00 00 41"},
      {kWrite1234, "41 00 00 41"},
      {kRead5, kDefault5},
      {kWrite1234, kWritten1234}}},
    {"G reply: not carried out",
     {At(1, FaultKind::RepeatG)},
     {{kWrite1234, "47 00 00 47"}, {kRead5, kDefault5}}},
    {"refused with the given code: not carried out",
     {At(1, FaultKind::Refuse, 0x4A), At(2, FaultKind::Refuse, 0x43)},
     {{kWrite1234, "4A 00 00 4A"}, {kWrite1234, "43 00 00 43"}, {kRead5, kDefault5}}},
    {"condition code on one reply: carried out, the next reply plain again",
     {At(1, FaultKind::Condition, 0xE3)},
     {{kWrite1234, "E3 34 12 C5"}, {kRead5, kWritten1234}}},
    {"condition code on a refusal: the refusal stays",
     {At(1, FaultKind::Condition, 0xE3)},
     {{{0x81, 0x00, 0x00, 0x81}, "4A 00 00 4A"}}},
    {"late reply: carried out, the reply after the delay and the turnaround",
     {At(1, FaultKind::Late, 1500)},
     {{kWrite1234, kWritten1234, 1503}, {kRead5, kWritten1234, 3}},
     3},
    {"a lost byte: carried out, the reply short by its byte 1 + n % 3 (frame n)",
     {At(1, FaultKind::LostByte), At(2, FaultKind::LostByte)},
     {{kWrite1234, "00 34 26"}, {kRead5, "00 34 12"}, {kRead5, kWritten1234}}},
    {"a late reply of a random length: drawn from the range for each frame, the same on every run",
     {{0, 1.0, {FaultKind::Late, 100, 199}}},
     {{kRead5, kDefault5, 151}, {kRead5, kDefault5, 137}, {kRead5, kDefault5, 134}}},
    {"a damaged request counts as a frame",
     {At(2, FaultKind::NoReply)},
     {{{0x05, 0x00, 0x00, 0x04}, "47 00 00 47"}, {kRead5, ""}, {kRead5, kDefault5}}},
};

TEST(VirtualDriveFaults, EachFaultShapesTheBytesOnTheLine) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        DriveOptions options;
        options.turnaround = std::chrono::milliseconds(c.turnaroundMs);
        VirtualDrive drive(options, FaultPlan(1, c.rules));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const qvtsim::DriveResponse response = drive.Take(c.steps[i].request);
            EXPECT_EQ(response.frameNumber, i + 1);
            EXPECT_EQ(simtest::Hex(response.bytes), c.steps[i].sent);
            EXPECT_EQ(response.delay.count(), c.steps[i].delayMs);
        }
    }
}

TEST(VirtualDriveFaults, NoiseInsideTheReplyBreaksInAfterItsFirstBytes) {
    const std::vector<FaultRule> rules = {At(1, FaultKind::NoiseInside, 2), At(2, FaultKind::NoiseInside, 2)};
    VirtualDrive drive({}, FaultPlan(1, rules));
    const auto noise1 = simtest::Hex(FaultPlan(1, {}).NoiseFor(1, 2));
    const auto noise2 = simtest::Hex(FaultPlan(1, {}).NoiseFor(2, 2));
    EXPECT_EQ(simtest::Hex(drive.Take(kRead5).bytes), "00 05 " + noise1 + " 05 00");
    EXPECT_EQ(simtest::Hex(drive.Take(kRead5).bytes), "00 05 05 " + noise2 + " 00");
}

TEST(VirtualDriveFaults, NoisePrecedesTheReplyAndFollowsTheSeed) {
    const std::vector<FaultRule> rules = {At(2, FaultKind::Noise, 3)};
    DriveOptions options;
    options.seed = 11;
    VirtualDrive drive(options, FaultPlan(options.seed, rules));
    VirtualDrive twin(options, FaultPlan(options.seed, rules));
    EXPECT_EQ(simtest::Hex(drive.Take(kRead5).bytes), kDefault5);
    twin.Take(kRead5);

    const auto noisy = drive.Take(kWrite1234).bytes;
    ASSERT_EQ(noisy.size(), 7u);
    EXPECT_EQ(simtest::Hex(std::vector<std::uint8_t>(noisy.begin() + 3, noisy.end())), kWritten1234);
    EXPECT_EQ(noisy, twin.Take(kWrite1234).bytes);
    EXPECT_EQ(simtest::Hex(std::vector<std::uint8_t>(noisy.begin(), noisy.begin() + 3)),
              simtest::Hex(FaultPlan(11, {}).NoiseFor(2, 3)));
}

} // namespace
