// Serves the virtual drive on a pseudo-terminal or on TCP connections: takes characters from the link,
// gathers them into frames, lets the drive answer and sends the reply, paced like a real line if asked.
// The drive's timing (DriveTiming) says when each reply starts, the line (LinePacer) when each of its
// characters has crossed, and the adapter (AdapterDelivery) when the host gets them.
// One thread, one wait: the server sleeps in ppoll until a character comes or one is nearly due to go out,
// and then to the character's time on the clock.
#pragma once

#include "sim/AdapterDelivery.h"
#include "sim/ByteLog.h"
#include "sim/DriveTiming.h"
#include "sim/FrameAssembler.h"
#include "sim/LinePacer.h"
#include "sim/SimCommandLine.h"
#include "sim/VirtualDrive.h"
#include "sim/WakeLateness.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qvtsim {

class PseudoTerminal;
class TcpListener;

class SimServer {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP and installs their handler: they are taken only while the server
    // waits, so none slips in between two waits. Call before starting anything.
    static void PrepareStopSignals();

    SimServer(const SimSettings& settings, VirtualDrive& drive);

    // Opens the byte log the settings ask for, if any. Returns an empty text on success, otherwise what
    // failed.
    std::string OpenByteLog();

    // With pacing, measures the pseudo-terminal's own delivery, which the line then takes out of its
    // timing (see LinePacer); call before any host can know the slave. Nothing without pacing. A TCP
    // link is not measured: its far end may be anywhere, and a loopback figure would not hold for it.
    void MeasureLink(PseudoTerminal& terminal);

    // Each serves until a stop signal or, if asked, the end of standard input; 0 then, 1 on a failure.
    int ServePseudoTerminal(PseudoTerminal& terminal);
    int ServeTcp(TcpListener& listener);

private:
    using Clock = std::chrono::steady_clock;
    // A wait for a character's time watches the link until this long before it, then sleeps to the time.
    static constexpr std::chrono::microseconds kFinalApproach{200};
    // Exchanges to measure the pseudo-terminal's delivery on: enough for steady medians, at some 9 ms
    // each few enough to start within a quarter of a second.
    static constexpr int kLinkMeasureExchanges = 24;
    struct TimedCharacter {
        std::uint8_t character;
        Clock::time_point due;  // when it has come in whole, on the line
        Clock::time_point seen; // in: when the server read it; out: when the request it answers was read
    };

    int Serve(int listenFd, TcpListener* listener, PseudoTerminal* terminal);
    bool ReadLink(Clock::time_point now);
    void RunDue(Clock::time_point horizon, PseudoTerminal* terminal);
    // Hands the host back its own character as it crosses the line, as an adapter that echoes does.
    void Echo(const TimedCharacter& character);
    void Respond(const Frame& request, Clock::time_point arrival, Clock::time_point seen);
    // When the next batch of the drive's characters is to go to the link (max() when there is none).
    Clock::time_point NextWrite() const;
    bool WriteDue(Clock::time_point horizon, PseudoTerminal* terminal);
    void DropLink();
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    const SimSettings& settings_;
    VirtualDrive& drive_;
    Clock::time_point started_;
    FrameAssembler assembler_;
    LinePacer pacer_;
    DriveTiming timing_;
    AdapterDelivery delivery_; // the batches of outbound_, in order
    WakeLateness wakeLateness_;
    ByteLog byteLog_;
    std::deque<TimedCharacter> inbound_;
    std::deque<TimedCharacter> outbound_;
    std::vector<std::uint8_t> writing_;         // the characters of one write to the link
    std::vector<Clock::time_point> writingDue_; // when each of them was meant to go
    int linkFd_ = -1;
    bool linkOwned_ = false; // a TCP client, closed when it goes
};

} // namespace qvtsim
