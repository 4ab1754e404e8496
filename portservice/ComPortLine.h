// A line through a serial server that sets its line on the client's request (RFC 2217): a TCP line of
// the system's (SystemLines.h) carrying a telnet session (TelnetComPort). The frame receiver above it
// sees only the drive's bytes, and for each the time the piece it came in was read.
#pragma once

#include "portservice/Line.h"
#include "portservice/SystemLines.h"
#include "portservice/TelnetComPort.h"

#include <chrono>
#include <memory>
#include <string>

namespace portservice {

class ComPortLine final : public Line {
public:
    // Sets the session up on a connected TCP line: binary both ways, the drive's line asked for and the
    // server's answer judged, its buffers purged, all within wait. Null, with failure set, when the server
    // refused or did not answer the com port option (OpenFailure::NotALine) or its device does not keep
    // the drive's line (OpenFailure::Settings).
    static std::unique_ptr<ComPortLine> Open(std::unique_ptr<Line> tcp, bool anyParity, OpenFailure& failure,
                                             std::chrono::milliseconds wait);

    LineTiming Timing() const override { return tcp_->Timing(); }
    Clock::time_point Now() const override { return tcp_->Now(); }
    Clock::duration WakeSlack() const override { return tcp_->WakeSlack(); }
    void SleepUntil(Clock::time_point time) override { tcp_->SleepUntil(time); }

    bool WriteAll(const std::uint8_t* data, std::size_t length) override;
    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override;
    long AwaitReply(std::uint8_t* buffer, std::size_t capacity, Clock::time_point now,
                    Clock::time_point deadline, Clock::time_point& came) override;
    // A purge of the server's buffers: data that comes before its answer was sent before the server
    // emptied its buffers, and is dropped as it comes, so the answer need not have come when this returns;
    // it is waited for at most kPurgeAnswerWait. What this side received is read through the session.
    void DiscardPending() override;
    // Longer than the delayed acknowledgement it saves, the wait would cost more than it saves.
    static constexpr std::chrono::milliseconds kPurgeAnswerWait{40};
    bool InputWaiting() override;

    // "RFC 2217 9600 8E1, no flow control": the settings as the server reported them.
    std::string Reported() const override { return "RFC 2217 " + session_.ReportedSettings(); }

private:
    ComPortLine(std::unique_ptr<Line> tcp, bool anyParity) : tcp_(std::move(tcp)), session_(anyParity) {}

    // The server's bytes read into buffer, with the data among them left at its start: how many, 0 for
    // pieces of commands only (answered), -1 when the line or the session failed.
    long Decode(std::uint8_t* buffer, long got);
    bool SendOutput();

    std::unique_ptr<Line> tcp_;
    TelnetComPort session_;
    // Data read while looking whether any waits, for the next read.
    std::uint8_t held_[TelnetComPort::kMostReceived];
    std::size_t heldSize_ = 0;
};

} // namespace portservice
