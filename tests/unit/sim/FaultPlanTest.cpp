// The fault plan: which frame gets which fault, at given frame numbers and at random from the seed, and
// the fault texts of the command line.
#include "sim/FaultPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using qvtsim::Fault;
using qvtsim::FaultKind;
using qvtsim::FaultPlan;
using qvtsim::FaultRule;

FaultRule AtFrame(std::uint64_t frame, FaultKind kind, std::uint32_t argument = 0) {
    return {frame, 0.0, {kind, argument}};
}
FaultRule AtRate(double rate, FaultKind kind, std::uint32_t argument = 0) {
    return {0, rate, {kind, argument}};
}

TEST(FaultPlanByFrame, FaultsLandOnTheirFramesAndBusyLastsItsCount) {
    const FaultPlan plan(1, {AtFrame(2, FaultKind::NoReply), AtFrame(4, FaultKind::Busy, 3),
                             AtFrame(5, FaultKind::Refuse, 0x4A), AtFrame(8, FaultKind::Late, 1500)});
    const struct {
        std::uint64_t frame;
        FaultKind kind;
        std::uint32_t argument;
    } expected[] = {
        {1, FaultKind::None, 0}, {2, FaultKind::NoReply, 0}, {3, FaultKind::None, 0},
        {4, FaultKind::Busy, 3}, {5, FaultKind::Busy, 3},    {6, FaultKind::Busy, 3},
        {7, FaultKind::None, 0}, {8, FaultKind::Late, 1500}, {9, FaultKind::None, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE("frame " + std::to_string(e.frame));
        const Fault fault = plan.FaultFor(e.frame);
        EXPECT_EQ(fault.kind, e.kind);
        EXPECT_EQ(fault.argument, e.argument);
    }
}

TEST(FaultPlanAtRandom, RatesHoldAndTheSeedDecides) {
    constexpr int kFrames = 4000;
    const auto hits = [](const FaultPlan& plan) {
        std::vector<bool> hit;
        for (std::uint64_t frame = 1; frame <= kFrames; ++frame)
            hit.push_back(plan.FaultFor(frame).kind != FaultKind::None);
        return hit;
    };
    const auto count = [](const std::vector<bool>& hit) { return std::count(hit.begin(), hit.end(), true); };

    EXPECT_EQ(count(hits(FaultPlan(1, {AtRate(0.0, FaultKind::NoReply)}))), 0);
    EXPECT_EQ(count(hits(FaultPlan(1, {AtRate(1.0, FaultKind::NoReply)}))), kFrames);
    const auto quarter = hits(FaultPlan(1, {AtRate(0.25, FaultKind::NoReply)}));
    EXPECT_GT(count(quarter), kFrames / 4 - 150);
    EXPECT_LT(count(quarter), kFrames / 4 + 150);
    EXPECT_EQ(quarter, hits(FaultPlan(1, {AtRate(0.25, FaultKind::NoReply)})));
    EXPECT_NE(quarter, hits(FaultPlan(2, {AtRate(0.25, FaultKind::NoReply)})));
    // The draw for a frame depends neither on the kind of fault nor on the rules after it.
    const FaultPlan twoRules(1, {AtRate(0.25, FaultKind::Late, 10), AtRate(0.5, FaultKind::Noise, 2)});
    for (std::uint64_t frame = 1; frame <= kFrames; ++frame)
        ASSERT_EQ(twoRules.FaultFor(frame).kind == FaultKind::Late, quarter[frame - 1]) << "frame " << frame;
}

TEST(FaultPlanAtRandom, ARandomBusyRunCoversItsCountOfFrames) {
    const FaultPlan starts(5, {AtRate(0.05, FaultKind::Busy, 1)});
    const FaultPlan runs(5, {AtRate(0.05, FaultKind::Busy, 3)});
    for (std::uint64_t frame = 1; frame <= 2000; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        bool startedWithinThree = false;
        for (std::uint64_t back = 0; back < 3 && back < frame; ++back)
            startedWithinThree = startedWithinThree || starts.FaultFor(frame - back).kind == FaultKind::Busy;
        EXPECT_EQ(runs.FaultFor(frame).kind == FaultKind::Busy, startedWithinThree);
    }
}

TEST(FaultPlanRules, TheFirstRuleThatCoversAFrameDecides) {
    const FaultPlan plan(1, {AtFrame(3, FaultKind::Condition, 0xE2), AtRate(1.0, FaultKind::BadCheck)});
    EXPECT_EQ(plan.FaultFor(2).kind, FaultKind::BadCheck);
    EXPECT_EQ(plan.FaultFor(3).kind, FaultKind::Condition);
    EXPECT_EQ(plan.FaultFor(3).argument, 0xE2u);
    EXPECT_EQ(plan.FaultFor(4).kind, FaultKind::BadCheck);
}

TEST(FaultPlanNoise, NoiseIsReproduciblePerSeedAndFrame) {
    const FaultPlan plan(9, {});
    EXPECT_EQ(plan.NoiseFor(4, 8), FaultPlan(9, {}).NoiseFor(4, 8));
    EXPECT_NE(plan.NoiseFor(4, 8), plan.NoiseFor(5, 8));
    EXPECT_NE(plan.NoiseFor(4, 8), FaultPlan(10, {}).NoiseFor(4, 8));
    EXPECT_EQ(plan.NoiseFor(4, 3).size(), 3u);
}

TEST(FaultPlanText, ParsesEveryKindAndDescribesItBack) {
    const struct {
        const char* text;
        std::optional<Fault> fault;
        const char* described;
    } cases[] = {
        {"no-reply", Fault{FaultKind::NoReply, 0}, "no-reply"},
        {"bad-check", Fault{FaultKind::BadCheck, 0}, "bad-check"},
        {"busy", Fault{FaultKind::Busy, 1}, "busy:1"},
        {"busy:3", Fault{FaultKind::Busy, 3}, "busy:3"},
        {"g-reply", Fault{FaultKind::RepeatG, 0}, "g-reply"},
        {"refuse", Fault{FaultKind::Refuse, 0x46}, "refuse:46"},
        {"refuse:4a", Fault{FaultKind::Refuse, 0x4A}, "refuse:4A"},
        {"refuse:0x40", Fault{FaultKind::Refuse, 0x40}, "refuse:40"},
        {"condition", Fault{FaultKind::Condition, 0xE1}, "condition:E1"},
        {"condition:E7", Fault{FaultKind::Condition, 0xE7}, "condition:E7"},
        {"late", Fault{FaultKind::Late, 2000}, "late:2000"},
        {"late:1500", Fault{FaultKind::Late, 1500}, "late:1500"},
        {"noise:5", Fault{FaultKind::Noise, 5}, "noise:5"},
        {"noise:1-8", Fault{FaultKind::Noise, 1, 8}, "noise:1-8"},
        {"noise-inside:3", Fault{FaultKind::NoiseInside, 3}, "noise-inside:3"},
        {"lost-byte", Fault{FaultKind::LostByte, 0}, "lost-byte"},
        {"late:300-900", Fault{FaultKind::Late, 300, 900}, "late:300-900"},
        {"late:900-300", std::nullopt, nullptr},
        {"busy:1-3", std::nullopt, nullptr},
        {"lost-byte:1", std::nullopt, nullptr},
        {"busy:0", std::nullopt, nullptr},
        {"busy:256", std::nullopt, nullptr},
        {"late:60001", std::nullopt, nullptr},
        {"no-reply:1", std::nullopt, nullptr},
        {"refuse:1FF", std::nullopt, nullptr},
        {"late:x", std::nullopt, nullptr},
        {"late:", std::nullopt, nullptr},
        {"silence", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fault = FaultPlan::ParseFault(c.text);
        ASSERT_EQ(fault.has_value(), c.fault.has_value());
        if (!fault) continue;
        EXPECT_EQ(fault->kind, c.fault->kind);
        EXPECT_EQ(fault->argument, c.fault->argument);
        EXPECT_EQ(fault->upTo, c.fault->upTo);
        EXPECT_EQ(FaultPlan::Describe(*fault), c.described);
    }
}

} // namespace
