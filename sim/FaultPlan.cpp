#include "sim/FaultPlan.h"

#include "sim/DriveFrame.h"
#include "sim/SeededRandom.h"
#include "sim/TextNumbers.h"

#include <cstdio>

namespace qvtsim {

namespace {

struct KindName {
    FaultKind kind;
    const char* name;
    bool takesArgument;
    std::uint32_t defaultArgument;
};

constexpr KindName kKindNames[] = {
    {FaultKind::NoReply, "no-reply", false, 0},
    {FaultKind::BadCheck, "bad-check", false, 0},
    {FaultKind::Busy, "busy", true, 1},
    {FaultKind::RepeatG, "g-reply", false, 0},
    {FaultKind::Refuse, "refuse", true, ReplyCode::kNotUnderstood},
    {FaultKind::Condition, "condition", true, 0xE1},
    {FaultKind::Late, "late", true, 2000},
    {FaultKind::Noise, "noise", true, 1},
    {FaultKind::NoiseInside, "noise-inside", true, 1},
    {FaultKind::LostByte, "lost-byte", false, 0},
};

bool TakesRange(FaultKind kind) {
    return kind == FaultKind::Late || kind == FaultKind::Noise || kind == FaultKind::NoiseInside;
}

bool IsCodeArgument(FaultKind kind) {
    return kind == FaultKind::Refuse || kind == FaultKind::Condition;
}

// Bounds that keep a plan sensible: a busy run or a noise burst of a few hundred frames or bytes, a delay
// of at most a minute.
std::uint64_t ArgumentLimit(FaultKind kind) {
    switch (kind) {
    case FaultKind::Busy:
    case FaultKind::Noise:
    case FaultKind::NoiseInside:
        return 255;
    case FaultKind::Late:
        return 60000;
    default:
        return 0;
    }
}

constexpr std::uint64_t kNoiseStream = 0x4E4F495345ull;
constexpr std::uint64_t kArgumentStream = 0x415247554Dull;

} // namespace

FaultPlan::FaultPlan(std::uint64_t seed, std::vector<FaultRule> rules)
    : seed_(seed), rules_(std::move(rules)) {}

bool FaultPlan::Draw(const FaultRule& rule, std::size_t ruleNumber, std::uint64_t frame) const {
    const std::uint64_t draw =
        SeededRandom::Mix(seed_ ^ SeededRandom::Mix(frame ^ SeededRandom::Mix(ruleNumber + 1)));
    // 53 bits give every rate from 0 to 1 exactly enough; a rate of 1 always hits.
    return static_cast<double>(draw >> 11) * 0x1.0p-53 < rule.rate;
}

bool FaultPlan::Covers(const FaultRule& rule, std::size_t ruleNumber, std::uint64_t frame) const {
    // A busy fault lasts for its count of frames from the frame where it starts.
    const std::uint64_t span =
        rule.fault.kind == FaultKind::Busy && rule.fault.argument > 0 ? rule.fault.argument : 1;
    if (rule.frame != 0) return frame >= rule.frame && frame - rule.frame < span;
    for (std::uint64_t back = 0; back < span && back < frame; ++back) {
        if (Draw(rule, ruleNumber, frame - back)) return true;
    }
    return false;
}

Fault FaultPlan::FaultFor(std::uint64_t frame) const {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (Covers(rules_[i], i, frame)) return rules_[i].fault;
    }
    return {};
}

std::vector<std::uint8_t> FaultPlan::NoiseFor(std::uint64_t frame, std::uint32_t count) const {
    SeededRandom random(SeededRandom::Mix(seed_ ^ kNoiseStream) ^ SeededRandom::Mix(frame));
    std::vector<std::uint8_t> noise(count);
    for (auto& byte : noise)
        byte = random.NextByte();
    return noise;
}

std::uint32_t FaultPlan::ArgumentFor(const Fault& fault, std::uint64_t frame) const {
    if (fault.upTo <= fault.argument) return fault.argument;
    const std::uint64_t span = std::uint64_t{fault.upTo} - fault.argument + 1;
    const std::uint64_t draw =
        SeededRandom::Mix(SeededRandom::Mix(seed_ ^ kArgumentStream) ^ SeededRandom::Mix(frame));
    return fault.argument + static_cast<std::uint32_t>(draw % span);
}

std::optional<Fault> FaultPlan::ParseFault(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const KindName& entry : kKindNames) {
        if (name != entry.name) continue;
        Fault fault{entry.kind, entry.defaultArgument};
        if (colon == std::string_view::npos) return fault;
        if (!entry.takesArgument) return std::nullopt;
        const std::string_view argument = text.substr(colon + 1);
        if (IsCodeArgument(entry.kind)) {
            const auto code = ParseHexByte(argument);
            if (!code) return std::nullopt;
            fault.argument = *code;
        } else {
            const std::size_t dash = TakesRange(entry.kind) ? argument.find('-') : std::string_view::npos;
            const auto value = ParseUnsigned(argument.substr(0, dash), ArgumentLimit(entry.kind));
            if (!value || *value == 0) return std::nullopt;
            fault.argument = static_cast<std::uint32_t>(*value);
            if (dash != std::string_view::npos) {
                const auto upTo = ParseUnsigned(argument.substr(dash + 1), ArgumentLimit(entry.kind));
                if (!upTo || *upTo < *value) return std::nullopt;
                fault.upTo = static_cast<std::uint32_t>(*upTo);
            }
        }
        return fault;
    }
    return std::nullopt;
}

std::string FaultPlan::Describe(const Fault& fault) {
    for (const KindName& entry : kKindNames) {
        if (entry.kind != fault.kind) continue;
        if (!entry.takesArgument) return entry.name;
        char argument[32];
        if (fault.upTo > fault.argument)
            std::snprintf(argument, sizeof argument, ":%u-%u", static_cast<unsigned>(fault.argument),
                          static_cast<unsigned>(fault.upTo));
        else
            std::snprintf(argument, sizeof argument, IsCodeArgument(fault.kind) ? ":%02X" : ":%u",
                          static_cast<unsigned>(fault.argument));
        return std::string(entry.name) + argument;
    }
    return "none";
}

} // namespace qvtsim
