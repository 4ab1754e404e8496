// Which frames the drive mishandles, and how: at given frame numbers, or at random from the seed. Frames
// are numbered from 1 in the order the drive takes them, damaged ones and repeats included. The plan is
// stateless: the fault of frame n depends only on the seed, the rules and n.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvtsim {

enum class FaultKind {
    None,
    NoReply,     // the request was lost on its way in: not carried out, no reply
    BadCheck,    // carried out, the reply's check byte damaged on its way out (lowest bit flipped)
    Busy,        // 0x41 to this frame and the next argument - 1 frames, none of them carried out
    RepeatG,     // 0x47 as if the request had arrived damaged: not carried out
    Refuse,      // the argument as code byte with zero data: not carried out
    Condition,   // carried out, the argument as code byte in place of an acceptance
    Late,        // carried out, the reply delayed by the argument in milliseconds
    Noise,       // carried out, the reply preceded by the argument's count of seeded noise bytes
    NoiseInside, // carried out, the argument's count of seeded noise bytes inside the reply
    LostByte,    // carried out, one byte of the reply lost on its way out
};

struct Fault {
    FaultKind kind = FaultKind::None;
    std::uint32_t argument = 0;
    std::uint32_t upTo = 0; // above argument: the argument of each frame is drawn from argument..upTo
};

struct FaultRule {
    std::uint64_t frame = 0; // 0: at random, with the rate below
    double rate = 0.0;
    Fault fault;
};

class FaultPlan {
public:
    FaultPlan() = default;
    FaultPlan(std::uint64_t seed, std::vector<FaultRule> rules);

    // The first rule that covers the frame decides.
    Fault FaultFor(std::uint64_t frame) const;
    // The noise bytes sent before the reply to the frame.
    std::vector<std::uint8_t> NoiseFor(std::uint64_t frame, std::uint32_t count) const;
    // The fault's argument for this frame: its own, or one drawn from its range.
    std::uint32_t ArgumentFor(const Fault& fault, std::uint64_t frame) const;

    // "no-reply", "bad-check", "busy[:N]", "g-reply", "refuse[:CODE]", "condition[:CODE]", "late[:MS]",
    // "noise[:COUNT]", "noise-inside[:COUNT]", "lost-byte"; codes in hex, counts and milliseconds in
    // decimal; a late, noise or noise-inside argument may be a range, such as late:300-900.
    static std::optional<Fault> ParseFault(std::string_view text);
    static std::string Describe(const Fault& fault);

private:
    bool Covers(const FaultRule& rule, std::size_t ruleNumber, std::uint64_t frame) const;
    bool Draw(const FaultRule& rule, std::size_t ruleNumber, std::uint64_t frame) const;

    std::uint64_t seed_ = 1;
    std::vector<FaultRule> rules_;
};

} // namespace qvtsim
