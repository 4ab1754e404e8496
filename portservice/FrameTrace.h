// The frame trace: off unless a host names a file for the line, or QVT_TRACE names one, then one line per
// event appended to it, each after a wall-clock timestamp in UTC, ISO 8601 to the millisecond
// ("2026-12-24T11:55:11.123Z"), so that lines of several processes and a log of the host's own can be laid
// side by side:
//   "<time> open COM3 -> /dev/ttyUSB0 9600 8E1"          the line is open (a TCP endpoint: "raw TCP")
//   "<time> open failed COM3 -> /dev/ttyUSB0: no such device"   why it did not open
//   "<time> close COM3 -> /dev/ttyUSB0"
//   "<time> reset"                   input waiting on the line was thrown away before a new operation
//   "<time> put 05 00 00 05"
//   "<time> get 00 34 12 26"         all the bytes asked for came
//   "<time> get timeout"             none came by the deadline
//   "<time> get partial 2 of 4: 00 34"   some came, not all
//   "<time> put failed 05 00 00 05"  the line did not take them
//   "<time> get garbled 9: 12 00 00 12"  bytes that make no trustworthy frame: how many, and the last ones
//   "<time> echo 05 00 00 05"        the adapter's copy of the request, dropped in front of the reply
//   "<time> rejected"                the caller found the frame bad: the line was drained
//   "<time> reconnected"             a line that had failed was opened again
//   "<time> reconnect failed COM3 -> /dev/ttyUSB0: no such device"
// The file is opened in append mode and flushed after every line, so several instances or processes can
// share it and a crash loses nothing. A file that cannot be opened for writing is told once on stderr
// ("QVT_TRACE: cannot write /x/y: permission denied"), not every time a line is opened.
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

    // Starts tracing to file, or when it is empty to the file that QVT_TRACE names, if it is set; not
    // when the file cannot be opened.
    void Start(const std::string& file);
    void Stop();
    bool IsOn() const { return file_ != nullptr; }

    // where names the port and its endpoint ("COM3 -> /dev/ttyUSB0"); settings what the line runs at.
    void Opened(const std::string& where, const std::string& settings);
    void OpenFailed(const std::string& why);
    // Records the close of the line that Opened named, if any.
    void Closed();
    void Reset();
    void Put(const std::uint8_t* data, std::size_t length, bool sent);
    void Get(const std::uint8_t* data, std::size_t received, std::size_t wanted);
    void Garbled(const std::uint8_t* last, std::size_t count, std::size_t received);
    // A frame not given: the line cannot tell whether it answers this request or an earlier one.
    void Unsure(const std::uint8_t* frame, std::size_t count);
    void Rejected();
    // The adapter handed back a copy of the request, which was dropped.
    void Echo(const std::uint8_t* request, std::size_t length);
    // The line was left until every reply still owed had come or could no longer come.
    void Resynchronised();
    void Reconnected();
    // The host cancelled its operation: nothing more was sent or waited for.
    void Cancelled();
    // reason follows the name of the line that Opened named: ": no such device".
    void ReconnectFailed(const std::string& reason);

    // The line after its timestamp and the space that follows it, without the line end.
    static std::string PutText(const std::uint8_t* data, std::size_t length, bool sent);
    static std::string GetText(const std::uint8_t* data, std::size_t received, std::size_t wanted);
    // "2026-12-24T11:55:11.123Z".
    static std::string TimestampText(std::chrono::system_clock::time_point when);

private:
    void Write(const std::string& text);

    std::FILE* file_ = nullptr;
    std::string where_; // the open line, for its close
};

} // namespace portservice
