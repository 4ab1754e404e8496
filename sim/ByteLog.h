// A line per character the server passes between the link and the drive, for a test to set against what
// the host saw: which way it went, two times on the monotonic clock in microseconds, and the character in
// hex. A character to the host ("out") has the time the server meant to hand it to the link and the time
// it did; a character from the host ("in") has the time it counts as come in whole on the line and the
// time the server read it. Lines beginning with '#' are comments.
//
//   out 81234567890 81234567912 2A
//
// Written through a large buffer: a line costs a few hundred nanoseconds, and the file is written out
// when the buffer fills, when the server has nothing left to do, and when the log closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvtsim {

class ByteLog {
public:
    using Clock = std::chrono::steady_clock;
    enum class Direction { ToHost, FromHost };

    ByteLog() = default;
    ~ByteLog();
    ByteLog(const ByteLog&) = delete;
    ByteLog& operator=(const ByteLog&) = delete;

    // Creates or empties the file. Returns an empty text on success, otherwise what failed.
    std::string Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Nothing while the log is not open.
    void Record(Direction direction, Clock::time_point meant, Clock::time_point done, std::uint8_t character);
    void Flush();
    void Close();

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_; // the file's buffer: it outlives the file
};

} // namespace qvtsim
