#include "tests/model/LineModel.h"

#include "protocol/EngineClock.h"
#include "sim/DriveFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace model {

namespace {

// Far from the clock's zero, so that nothing computed backwards from a time underflows.
Clock::time_point virtualNow = Clock::time_point{} + std::chrono::hours(1);
const Clock::time_point kOrigin = virtualNow;

constexpr Micros kCharacter{1146};
// A pseudo-terminal or socket carries a request to the drive in about this time.
constexpr Micros kUnpacedTransit{50};
constexpr std::size_t kFifoTrigger = 14;

} // namespace

Clock::time_point Now() {
    return virtualNow;
}

void Advance(Clock::time_point to) {
    if (to > virtualNow) virtualNow = to;
}

void SetNow(Clock::time_point to) {
    virtualNow = to;
}

void InstallVirtualClock() {
    qvt::SetEngineClock(&Now);
}

const char* DeliveryName(Delivery delivery) {
    switch (delivery) {
    case Delivery::Unpaced:
        return "unpaced";
    case Delivery::Byte:
        return "byte";
    case Delivery::Fifo:
        return "fifo";
    case Delivery::Usb16:
        return "usb:16";
    case Delivery::Usb1:
        return "usb:1";
    case Delivery::Usb16Untimed:
        return "usb:16 timed as a UART";
    }
    return "?";
}

const char* FaultName(FaultKind kind) {
    switch (kind) {
    case FaultKind::None:
        return "none";
    case FaultKind::LostRequest:
        return "lost request";
    case FaultKind::Late:
        return "late";
    case FaultKind::BadCheck:
        return "bad check";
    case FaultKind::NoiseBefore:
        return "noise before";
    case FaultKind::NoiseInside:
        return "noise inside";
    case FaultKind::NoiseInstead:
        return "noise instead";
    case FaultKind::FrameNoise:
        return "frame-shaped noise";
    case FaultKind::LostByte:
        return "lost byte";
    case FaultKind::Busy:
        return "busy";
    case FaultKind::RepeatG:
        return "G";
    }
    return "?";
}

ModelLine::ModelLine(qvtsim::DriveModel& drive, DriveTiming timing, Delivery delivery, bool millisecondWaits,
                     std::uint64_t seed)
    : drive_(drive), timing_(timing), delivery_(delivery), millisecondWaits_(millisecondWaits),
      character_(delivery == Delivery::Unpaced ? Micros(0) : kCharacter), random_(seed) {}

portservice::LineTiming ModelLine::Timing() const {
    if (delivery_ == Delivery::Unpaced) return portservice::kStreamLineTiming;
    if (delivery_ == Delivery::Usb16Untimed) return portservice::kSerialLineTiming;
    // A USB adapter holds what it received until its latency timer's next tick, which the line knows (as a
    // device line reads it from the system): silence is only told after a tick beyond the usual quiet
    // time, and the listen behind a frame lasts a tick.
    const Micros tick = delivery_ == Delivery::Usb16  ? Micros(16000)
                        : delivery_ == Delivery::Usb1 ? Micros(1000)
                                                      : Micros(0);
    return {kCharacter, portservice::kSerialLineTiming.quiet, tick};
}

ModelFault ModelLine::FaultFor(std::uint64_t request) const {
    for (const ModelFault& fault : faults_)
        if (fault.request == request) return fault;
    return {};
}

std::vector<std::uint8_t> ModelLine::Noise(int count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random_());
    return bytes;
}

std::vector<std::pair<FaultKind, bool>> ModelLine::FaultsSince(std::uint64_t request) const {
    // An adapter that hands bytes on at its timer's ticks cuts a burst anywhere: one tick may hand on a
    // frame-long piece of noise, or of noise and the reply, all alone.
    const bool ticks =
        delivery_ == Delivery::Usb16 || delivery_ == Delivery::Usb1 || delivery_ == Delivery::Usb16Untimed;
    std::vector<std::pair<FaultKind, bool>> faults;
    for (const ModelFault& fault : faults_)
        if (fault.request >= request && fault.request <= heard_ && fault.kind != FaultKind::None)
            faults.emplace_back(fault.kind, ticks || fault.noise % 4 == 0);
    return faults;
}

namespace {
const bool kTracing = std::getenv("QVT_MODEL_TRACE") != nullptr;
double Ms(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - kOrigin).count();
}
} // namespace

bool ModelLine::WriteAll(const std::uint8_t* data, std::size_t length) {
    if (kTracing)
        std::fprintf(stderr, "%10.3f put %02X %02X %02X %02X\n", Ms(Now()), data[0], data[1], data[2],
                     data[3]);
    if (echoes_) Echo(data, length, Now());
    for (std::size_t at = 0; at + 4 <= length; at += 4) {
        qvtsim::Frame request;
        std::memcpy(request.data(), data + at, 4);
        written_.push_back(request);
        // The drive has the request once its last character has crossed the line.
        const Clock::time_point heard =
            Now() + (character_.count() == 0 ? kUnpacedTransit : 4 * character_) + (at / 4) * 4 * character_;
        Hear(request, heard);
    }
    return true;
}

void ModelLine::Hear(const qvtsim::Frame& request, Clock::time_point at) {
    const ModelFault fault = FaultFor(++heard_);
    DriveEvent event;
    event.request = heard_;
    event.command = request[0];
    event.heard = at;
    const bool register10 = request == qvtsim::MakeFrame(0x0A, 0, 0);
    if (fault.kind == FaultKind::LostRequest || (timing_.silentRegister10 && register10) ||
        (timing_.ignoresWhileBusy && at < driveFree_)) {
        event.ignored = true;
        events_.push_back(event);
        if (kTracing)
            std::fprintf(stderr, "%10.3f drive: request %llu %02X heard at %.3f ignored\n", Ms(Now()),
                         static_cast<unsigned long long>(heard_), request[0], Ms(at));
        return;
    }
    qvtsim::Frame reply;
    if (fault.kind == FaultKind::Busy)
        reply = qvtsim::MakeReply(0x41, 0);
    else if (fault.kind == FaultKind::RepeatG)
        reply = qvtsim::MakeReply(0x47, 0);
    else
        reply = drive_.Answer(request);
    Clock::time_point start = std::max(at + timing_.turnaround, driveFree_ + timing_.think);
    if (fault.kind == FaultKind::Late) start = std::max(at + timing_.turnaround + fault.lateness, start);
    std::vector<std::uint8_t> bytes(reply.begin(), reply.end());
    switch (fault.kind) {
    case FaultKind::BadCheck:
        bytes[3] ^= 0x01;
        break;
    case FaultKind::LostByte:
        bytes.erase(bytes.begin() + static_cast<long>(random_() % 4));
        break;
    case FaultKind::NoiseInside: {
        const auto noise = Noise(fault.noise);
        bytes.insert(bytes.begin() + 1 + static_cast<long>(random_() % 3), noise.begin(), noise.end());
        break;
    }
    case FaultKind::NoiseInstead:
        bytes = Noise(fault.noise);
        break;
    case FaultKind::NoiseBefore: {
        const auto noise = Noise(fault.noise);
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
        start = std::max(at, start - static_cast<long>(noise.size()) * character_);
        break;
    }
    case FaultKind::FrameNoise: {
        // A burst that passes for a frame, ending two character times before the reply starts.
        auto noise = Noise(3);
        noise.push_back(static_cast<std::uint8_t>(noise[0] ^ noise[1] ^ noise[2]));
        Send(noise, std::max(at, start - 6 * character_));
        break;
    }
    default:
        break;
    }
    Send(bytes, start);
    const Clock::time_point end = start + static_cast<long>(bytes.size()) * character_;
    driveFree_ = end;
    event.answered = true;
    event.replyStart = start;
    event.replyEnd = end;
    events_.push_back(event);
    if (kTracing)
        std::fprintf(stderr,
                     "%10.3f drive: request %llu %02X heard at %.3f, reply %.3f to %.3f (%zu bytes)%s\n",
                     Ms(Now()), static_cast<unsigned long long>(heard_), request[0], Ms(at), Ms(start),
                     Ms(end), bytes.size(), fault.kind != FaultKind::None ? FaultName(fault.kind) : "");
}

void ModelLine::Send(const std::vector<std::uint8_t>& bytes, Clock::time_point start) {
    // One direction carries one character at a time.
    Clock::time_point at = std::max(start, lastWire_);
    for (const std::uint8_t byte : bytes) {
        at += character_;
        inbound_.push_back({at, byte});
    }
    if (!bytes.empty()) lastWire_ = at;
}

void ModelLine::Echo(const std::uint8_t* bytes, std::size_t length, Clock::time_point start) {
    // Each character comes back as it has crossed the line, among the drive's by the time they crossed.
    Clock::time_point at = start;
    for (std::size_t i = 0; i < length; ++i) {
        at += character_.count() == 0 ? kUnpacedTransit / 4 : character_;
        auto place =
            std::upper_bound(inbound_.begin(), inbound_.end(), at,
                             [](Clock::time_point wire, const Byte& byte) { return wire < byte.wire; });
        inbound_.insert(place, {at, bytes[i]});
    }
}

Clock::time_point ModelLine::DeliveryOf(std::size_t index) const {
    const Clock::time_point wire = inbound_[index].wire;
    switch (delivery_) {
    case Delivery::Unpaced:
    case Delivery::Byte:
        return wire;
    case Delivery::Fifo: {
        // Groups from the front: a FIFO hands on what it gathered after four character times of silence,
        // or at once when its trigger level is reached.
        std::size_t first = 0;
        for (;;) {
            std::size_t last = first;
            while (last + 1 < inbound_.size() && last + 1 - first < kFifoTrigger &&
                   inbound_[last + 1].wire - inbound_[last].wire < 4 * character_)
                ++last;
            if (index <= last)
                return last + 1 - first == kFifoTrigger ? inbound_[last].wire
                                                        : inbound_[last].wire + 4 * character_;
            first = last + 1;
        }
    }
    case Delivery::Usb16:
    case Delivery::Usb16Untimed:
    case Delivery::Usb1: {
        const Micros tick = delivery_ == Delivery::Usb1 ? Micros(1000) : Micros(16000);
        const auto since = std::chrono::duration_cast<Micros>(wire - kOrigin);
        return kOrigin + ((since + tick - Micros(1)) / tick) * tick;
    }
    }
    return wire;
}

long ModelLine::ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) {
    for (;;) {
        const Clock::time_point now = Now();
        std::size_t ready = 0;
        while (ready < inbound_.size() && ready < capacity && DeliveryOf(ready) <= now)
            ++ready;
        if (ready > 0) {
            for (std::size_t i = 0; i < ready; ++i)
                buffer[i] = inbound_[i].value;
            if (kTracing) {
                std::fprintf(stderr, "%10.3f got", Ms(now));
                for (std::size_t i = 0; i < ready; ++i)
                    std::fprintf(stderr, " %02X", buffer[i]);
                std::fprintf(stderr, "\n");
            }
            inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<long>(ready));
            return static_cast<long>(ready);
        }
        Clock::time_point wake = deadline;
        if (millisecondWaits_) {
            // A timed wait of whole milliseconds, rounded up, as the system's waits are.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration{}));
            wake = now + left;
        }
        const Clock::time_point next = inbound_.empty() ? Clock::time_point::max() : DeliveryOf(0);
        if (next <= wake) {
            Advance(next);
            continue;
        }
        Advance(wake);
        return 0;
    }
}

void ModelLine::SleepUntil(Clock::time_point time) {
    // A line whose waits are whole milliseconds stands for a Windows line, which does not sleep.
    if (millisecondWaits_) return;
    Advance(time);
}

long ModelLine::AwaitInput(Clock::time_point, Clock::time_point deadline, Clock::time_point& came) {
    // A line whose waits are whole milliseconds stands for a Windows line, which waits by reading.
    if (millisecondWaits_) return kCannotAwait;
    const Clock::time_point next = inbound_.empty() ? Clock::time_point::max() : DeliveryOf(0);
    if (next > deadline) {
        Advance(deadline);
        came = deadline;
        return 0;
    }
    Advance(next);
    came = Now();
    return 1;
}

void ModelLine::DiscardPending() {
    const Clock::time_point now = Now();
    while (!inbound_.empty() && DeliveryOf(0) <= now)
        inbound_.pop_front();
}

bool ModelLine::InputWaiting() {
    return !inbound_.empty() && DeliveryOf(0) <= Now();
}

} // namespace model
