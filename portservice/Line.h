// One open line as the port service drives it: bytes out, bytes in by a deadline, and a purge. The
// system's serial devices and TCP sockets implement it (SystemLines.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace portservice {

class WakeEvent;

// How bytes travel on a line, for telling one frame from the next by the silence between them.
struct LineTiming {
    // One character on the wire (start bit, 8 data bits, parity, stop bit at 9600 baud); zero where the
    // line has no pace of its own (a pseudo-terminal, a TCP stream).
    std::chrono::microseconds character;
    // Silence this long after a byte means that nothing more of the same burst is on its way, where the
    // line hands bytes on as they come.
    std::chrono::microseconds quiet;
    // An adapter that hands received bytes on only at a timer's tick (a USB adapter's latency timer): the
    // tick's period, by which it may hold the rest of a burst back; zero where bytes are handed on as they
    // come.
    std::chrono::microseconds tick{0};
};

// A serial line at 9600 8E1: 1.146 ms a character. A UART hands on what it received after about four
// character times of silence at the latest (its receive FIFO's timeout), so five mean the line is quiet.
inline constexpr LineTiming kSerialLineTiming{std::chrono::microseconds(1146),
                                              std::chrono::microseconds(5730)};
// A pseudo-terminal or a TCP stream carries a burst in one piece, or paced by a peer that stands in for
// a 9600-baud line: 2 ms covers one of its characters with room to spare.
inline constexpr LineTiming kStreamLineTiming{std::chrono::microseconds(0), std::chrono::microseconds(2000)};

class Line {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Line() = default;

    virtual LineTiming Timing() const { return kSerialLineTiming; }
    // What the line runs at beyond its character format, for the trace ("USB latency 16 ms"); empty when
    // there is nothing more to say.
    virtual std::string Facts() const { return {}; }
    // The time on the line's clock: the system's steady clock, or a model's virtual one.
    virtual Clock::time_point Now() const { return Clock::now(); }

    // Sends every byte, or fails.
    virtual bool WriteAll(const std::uint8_t* data, std::size_t length) = 0;
    // Waits, without spinning, until at least one byte has come or the deadline has passed. Returns how
    // many bytes were stored (1 to capacity; a system may wait for more before returning), 0 when the
    // deadline passed with none, -1 when the line itself failed.
    virtual long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) = 0;
    // The first bytes of the reply to a request just sent, read as ReadSome does, but waited for before
    // anything is read: nothing of the reply can be there yet. now is the caller's last reading of the clock,
    // which the wait runs from; came receives the time the bytes had come, so that the caller need not read
    // the clock again.
    virtual long AwaitReply(std::uint8_t* buffer, std::size_t capacity, Clock::time_point now,
                            Clock::time_point deadline, Clock::time_point& came) {
        static_cast<void>(now);
        const long got = ReadSome(buffer, capacity, deadline);
        came = Now();
        return got;
    }
    // What AwaitInput returns on a line that cannot wait without reading.
    static constexpr long kCannotAwait = -2;
    // Waits, as AwaitReply does, until bytes have come or the deadline has passed, but reads nothing: 1
    // when some have come (came: when), 0 when the deadline passed with none, -1 when the line failed,
    // kCannotAwait where the line cannot.
    virtual long AwaitInput(Clock::time_point now, Clock::time_point deadline, Clock::time_point& came) {
        static_cast<void>(now);
        static_cast<void>(deadline);
        static_cast<void>(came);
        return kCannotAwait;
    }
    // Waits until time without looking at the line: the rest of a frame whose first byte has come cannot
    // come before its characters have crossed, so one wake-up, then one read, takes all of it. A line that
    // cannot sleep returns at once, and its reads then wait for each byte.
    virtual void SleepUntil(Clock::time_point time) { static_cast<void>(time); }
    // While wake is set, a wait of the line ends at once as a failure (-1), bytes already there still read;
    // null: no wake. A line of a system that cannot wait on it runs its waits to their ends.
    virtual void WatchWake(const WakeEvent* wake) { static_cast<void>(wake); }
    // Throws away whatever has been received and not read, and what is still waiting to be sent.
    virtual void DiscardPending() = 0;
    // Whether received bytes wait to be read; true also when the line cannot tell.
    virtual bool InputWaiting() { return true; }
    // How much later than asked the system may end this thread's timed waits (Linux gathers wake-ups that
    // way): a wait meant to end at a given time asks for that much earlier.
    virtual Clock::duration WakeSlack() const { return Clock::duration::zero(); }
    // What the line runs at as its far end reported it, for the trace; empty where the line's kind tells
    // it (a device asked for the drive's format, a raw TCP server that sets its own).
    virtual std::string Reported() const { return {}; }
};

} // namespace portservice
