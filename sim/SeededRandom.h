// A small reproducible generator (splitmix64): the same seed gives the same drive memory, history and
// faults on every machine and every run, which the standard engines do not promise across libraries.
#pragma once

#include <cstdint>

namespace qvtsim {

class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        return Mix(state_);
    }
    std::uint8_t NextByte() { return static_cast<std::uint8_t>(Next() >> 56); }
    std::uint16_t NextWord() { return static_cast<std::uint16_t>(Next() >> 48); }

    // A stateless draw: the same inputs always give the same value, whatever was drawn before.
    static std::uint64_t Mix(std::uint64_t value) {
        value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
        value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
        return value ^ (value >> 31);
    }

private:
    std::uint64_t state_;
};

} // namespace qvtsim
