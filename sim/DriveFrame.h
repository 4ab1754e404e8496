// The 4-byte frames of the line as the drive sees them. A request is a command byte, two data bytes and a
// check byte; a reply is a code byte, the data low byte, the data high byte and a check byte. The check
// byte is the XOR of the three bytes before it, so a whole frame XORs to 0.
#pragma once

#include <array>
#include <cstdint>

namespace qvtsim {

using Frame = std::array<std::uint8_t, 4>;

constexpr std::uint8_t CheckByte(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return static_cast<std::uint8_t>(b0 ^ b1 ^ b2);
}

constexpr Frame MakeFrame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return {b0, b1, b2, CheckByte(b0, b1, b2)};
}

// A 16-bit value travels low byte first.
constexpr Frame MakeReply(std::uint8_t code, std::uint16_t data) {
    return MakeFrame(code, static_cast<std::uint8_t>(data & 0xFF), static_cast<std::uint8_t>(data >> 8));
}

constexpr bool HasValidCheck(const Frame& frame) {
    return (frame[0] ^ frame[1] ^ frame[2] ^ frame[3]) == 0;
}

constexpr std::uint16_t DataWord(const Frame& frame) {
    return static_cast<std::uint16_t>(frame[1] | frame[2] << 8);
}

// Code bytes the drive puts at the head of a reply.
namespace ReplyCode {
constexpr std::uint8_t kAccepted = 0x00;
constexpr std::uint8_t kNothingToStore = 0x40; // '@': store command with no change since the last store
constexpr std::uint8_t kBusy = 0x41;           // 'A': not carried out, ask again
constexpr std::uint8_t kStored = 0x43;         // 'C': store command carried out
constexpr std::uint8_t kNotUnderstood = 0x46;  // 'F': no such register, sub-command or entry
constexpr std::uint8_t kRepeatRequest = 0x47;  // 'G': the request arrived damaged, send it again
constexpr std::uint8_t kValueRefused = 0x4A;   // 'J': read-only register or value out of range
} // namespace ReplyCode

// Condition codes: an accepted request is answered with the active condition in place of kAccepted.
constexpr bool IsConditionCode(std::uint8_t code) {
    return (code >= 0xE1 && code <= 0xE6) || (code >= 0xEC && code <= 0xEE);
}

} // namespace qvtsim
