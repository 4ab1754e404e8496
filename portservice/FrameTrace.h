// The frame trace: off unless QVT_TRACE names a file, then one line per Put and Get appended to it:
//   "<monotonic ms with 3 decimals> put 05 00 00 05"
//   "<ms> get 00 34 12 26"            all the bytes asked for came
//   "<ms> get timeout"                none came by the deadline
//   "<ms> get partial 2 of 4: 00 34"  some came, not all
//   "<ms> put failed 05 00 00 05"     the line did not take them
//   "<ms> get garbled 9: 12 00 00 12" bytes that make no trustworthy frame: how many, and the last ones
//   "<ms> rejected"                   the caller found the frame bad: the line was drained
//   "<ms> reconnected"                a line that had failed was opened again
// The file is opened in append mode and flushed after every line, so several instances or processes can
// share it and a crash loses nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace portservice {

class FrameTrace {
public:
    FrameTrace() = default;
    ~FrameTrace();
    FrameTrace(const FrameTrace&) = delete;
    FrameTrace& operator=(const FrameTrace&) = delete;

    // Starts tracing to the file that QVT_TRACE names, if it is set and the file can be opened.
    void StartFromEnvironment();
    void Stop();
    bool IsOn() const { return file_ != nullptr; }

    void Put(const std::uint8_t* data, std::size_t length, bool sent);
    void Get(const std::uint8_t* data, std::size_t received, std::size_t wanted);
    void Garbled(const std::uint8_t* last, std::size_t count, std::size_t received);
    void Rejected();
    void Reconnected();

    // The line after its timestamp and the space that follows it, without the line end.
    static std::string PutText(const std::uint8_t* data, std::size_t length, bool sent);
    static std::string GetText(const std::uint8_t* data, std::size_t received, std::size_t wanted);

private:
    void Write(const std::string& text);

    std::FILE* file_ = nullptr;
};

} // namespace portservice
