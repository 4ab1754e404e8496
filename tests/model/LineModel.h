// A line, a drive and an adapter in virtual time, for proving the line path without sleeping: the port
// service's receiver runs on this line exactly as on a device, and the engine's clock is this clock.
//
// The drive answers the requests it hears one at a time, in order, from the drive model of the virtual
// drive: each reply starts no sooner than its turnaround after its request has come in whole, nor sooner
// than its think time after the drive finished its previous reply (requests that come meanwhile queue).
// A drive that ignores requests while busy drops those instead. Faults are set per request, numbered
// from 1 in the order the drive hears them on the wire.
//
// The adapter hands the drive's bytes on to the host one at a time as each crosses the line, as a UART
// FIFO does (together, after four character times of silence, or when fourteen are gathered), or on the
// ticks of a USB latency timer; an unpaced line carries a whole reply at once. An adapter that echoes hands
// back each request too, as it crosses the line.
#pragma once

#include "portservice/Line.h"
#include "sim/DriveModel.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace model {

using Clock = portservice::Line::Clock;
using Micros = std::chrono::microseconds;

// The one virtual clock of the process: the engine's and every model line's.
Clock::time_point Now();
void Advance(Clock::time_point to);
// Puts the clock back, after a run on another line that the first line did not see.
void SetNow(Clock::time_point to);
void InstallVirtualClock();

// Usb16Untimed: a USB adapter on a line the port service takes for a UART, its tick not in its quiet time.
enum class Delivery { Unpaced, Byte, Fifo, Usb16, Usb1, Usb16Untimed };
const char* DeliveryName(Delivery delivery);

enum class FaultKind {
    None,
    LostRequest,  // the drive never hears the request
    Late,         // the reply starts late by the fault's lateness
    BadCheck,     // the reply's check byte damaged
    NoiseBefore,  // noise bytes right in front of the reply
    NoiseInside,  // noise bytes inside the reply
    NoiseInstead, // noise bytes in place of the reply (the request was carried out)
    FrameNoise,   // a burst shaped like a frame (its XOR zero) some time before the reply
    LostByte,     // one byte of the reply lost
    Busy,         // a busy reply (0x41), the request not carried out
    RepeatG,      // a repeat reply (0x47), the request not carried out
};
const char* FaultName(FaultKind kind);

struct ModelFault {
    std::uint64_t request = 0; // 1 for the first request the drive hears
    FaultKind kind = FaultKind::None;
    Micros lateness{0};
    int noise = 2; // bytes of noise
};

struct DriveTiming {
    Micros turnaround{1000};
    Micros think{0};
    bool ignoresWhileBusy = false;
    // A drive that never answers register 10 (as if it did not hear it).
    bool silentRegister10 = false;
};

// What the drive did with one request, for telling afterwards which faults met.
struct DriveEvent {
    std::uint64_t request = 0;
    std::uint8_t command = 0;
    Clock::time_point heard{};
    bool answered = false; // a reply was sent (whatever it looked like)
    bool ignored = false;  // dropped while busy, lost, or register 10 of a silent drive
    Clock::time_point replyStart{};
    Clock::time_point replyEnd{};
};

class ModelLine final : public portservice::Line {
public:
    // millisecondWaits: timed waits end on whole milliseconds, as a Windows line's do.
    ModelLine(qvtsim::DriveModel& drive, DriveTiming timing, Delivery delivery, bool millisecondWaits,
              std::uint64_t seed);

    void SetFaults(std::vector<ModelFault> faults) { faults_ = std::move(faults); }
    // An adapter that hands back each request as it crosses the line (a 2-wire RS-485 converter hearing
    // itself), in among whatever the drive sends meanwhile.
    void SetEcho(bool echoes) { echoes_ = echoes; }

    portservice::LineTiming Timing() const override;
    Clock::time_point Now() const override { return model::Now(); }
    bool WriteAll(const std::uint8_t* data, std::size_t length) override;
    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override;
    void SleepUntil(Clock::time_point time) override;
    long AwaitInput(Clock::time_point now, Clock::time_point deadline, Clock::time_point& came) override;
    void DiscardPending() override;
    bool InputWaiting() override;

    // Every request frame the host wrote, in order.
    const std::vector<qvtsim::Frame>& Written() const { return written_; }
    const std::vector<DriveEvent>& Events() const { return events_; }
    std::uint64_t Heard() const { return heard_; }
    FaultKind FaultOf(std::uint64_t request) const { return FaultFor(request).kind; }
    // The faults of the requests heard from this one on, each with whether its noise can have come as
    // whole frames (a burst whole frames long, or any burst cut by an adapter's ticks).
    std::vector<std::pair<FaultKind, bool>> FaultsSince(std::uint64_t request) const;
    Micros Character() const { return character_; }
    // The adapter holds bytes back for longer than the line's quiet time, which the line was not told of.
    bool HoldsBackUntold() const { return delivery_ == Delivery::Usb16Untimed; }

private:
    struct Byte {
        Clock::time_point wire; // when it has crossed the line whole
        std::uint8_t value;
    };

    Clock::time_point DeliveryOf(std::size_t index) const;
    void Hear(const qvtsim::Frame& request, Clock::time_point at);
    void Send(const std::vector<std::uint8_t>& bytes, Clock::time_point start);
    void Echo(const std::uint8_t* bytes, std::size_t length, Clock::time_point start);
    std::vector<std::uint8_t> Noise(int count);
    ModelFault FaultFor(std::uint64_t request) const;

    qvtsim::DriveModel& drive_;
    DriveTiming timing_;
    Delivery delivery_;
    bool millisecondWaits_;
    bool echoes_ = false;
    Micros character_;
    std::mt19937_64 random_;
    std::vector<ModelFault> faults_;
    std::deque<Byte> inbound_;
    Clock::time_point lastWire_{};
    Clock::time_point driveFree_{};
    std::uint64_t heard_ = 0;
    std::vector<qvtsim::Frame> written_;
    std::vector<DriveEvent> events_;
};

} // namespace model
