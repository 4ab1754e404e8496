// How the adapter at the host's end hands the drive's characters on to the host, each one taken as it has
// crossed the line whole:
//   byte  each character on its own, at once (a plain UART read a character at a time);
//   fifo  a UART's receive FIFO: characters are gathered and handed on together once the line has been
//         silent for four character times after the last one, or at once when the fourteenth is in;
//   usb   a USB adapter's latency timer: what has gathered goes on at each tick of the timer, every
//         latency milliseconds (16 as adapters come, 1 when set low), the ticks counted from the epoch.
// Characters come in the order they crossed the line. The characters gathered last may still be joined
// by ones added later, so the batch at the front is final only when it is handed on.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qvtsim {

struct DeliveryModel {
    enum class Kind { Byte, Fifo, Usb };
    Kind kind = Kind::Byte;
    std::chrono::milliseconds latency{16}; // usb only

    // "byte", "fifo", "usb" or "usb:MS", MS from 1 to 255.
    static std::optional<DeliveryModel> Parse(std::string_view text);
    std::string Describe() const;
};

class AdapterDelivery {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kFifoTrigger = 14;
    static constexpr int kFifoSilence = 4; // character times

    AdapterDelivery(DeliveryModel model, std::chrono::nanoseconds characterTime, Clock::time_point epoch);

    // A character from the drive has crossed the line whole at end.
    void Add(Clock::time_point end);

    struct Batch {
        Clock::time_point at;
        std::size_t count = 0;
    };
    // The oldest characters not handed on yet, as far as the characters added so far tell: when they go
    // to the host, and how many go together.
    std::optional<Batch> Next() const;
    // The front batch has been handed on: what comes after it starts a batch of its own.
    void HandedOn();
    // The link was lost: nothing is gathered.
    void Reset();

private:
    struct Gathering {
        Batch batch;
        Clock::time_point lastEnd;
    };
    Clock::time_point NextTick(Clock::time_point end) const;

    DeliveryModel model_;
    std::chrono::nanoseconds characterTime_;
    Clock::time_point epoch_;
    std::deque<Gathering> gathered_;
};

} // namespace qvtsim
