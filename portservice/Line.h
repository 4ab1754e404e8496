// One open line as the port service drives it: bytes out, bytes in by a deadline, and a purge. The
// system's serial devices and TCP sockets implement it (SystemLines.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace portservice {

class Line {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Line() = default;

    // Sends every byte, or fails.
    virtual bool WriteAll(const std::uint8_t* data, std::size_t length) = 0;
    // Waits, without spinning, until at least one byte has come or the deadline has passed. Returns how
    // many bytes were stored (1 to capacity; a system may wait for more before returning), 0 when the
    // deadline passed with none, -1 when the line itself failed.
    virtual long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) = 0;
    // Throws away whatever has been received and not read, and what is still waiting to be sent.
    virtual void DiscardPending() = 0;
};

} // namespace portservice
