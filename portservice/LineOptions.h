// What a line's adapter does beyond carrying bytes, given in its endpoint text after the endpoint
// (";echo=auto|on|off;parity=even|any;rs485=rts-on-send;rs485-before=MS;rs485-after=MS;
// low-latency=auto|on|off"), for the port service to allow for or to ask of the device.
#pragma once

#include <chrono>
#include <optional>

namespace portservice {

struct LineOptions {
    // Whether the adapter hands back a copy of each request in front of the reply (a 2-wire RS-485
    // converter hears its own transmission). Auto: judged from what the line shows. Unset: auto, but on a
    // pseudo-terminal, which has no adapter, off.
    enum class Echo { Auto, On, Off };
    std::optional<Echo> echo;
    // An RFC 2217 serial server whose device reports no parity is refused unless this is set
    // (";parity=any"): only a line that carries bytes without character framing (a pseudo-terminal behind
    // the server) may run without it, and the server cannot tell which it has. Odd, mark or space parity
    // is refused either way.
    bool anyParity = false;

    // Who turns the RS-485 transmitter on: unset leaves the device as the system set it up; off asks the
    // driver to leave RS-485 mode; the others ask it to drive RTS around each transmission, high while
    // sending (RtsOnSend) or low while sending (RtsAfterSend), after and before the given delays.
    enum class Rs485 { Unset, Off, RtsOnSend, RtsAfterSend };
    Rs485 rs485 = Rs485::Unset;
    std::chrono::milliseconds rs485Before{0}; // RTS set this long before the first bit
    std::chrono::milliseconds rs485After{0};  // and held this long after the last

    // Whether the driver is asked to hand on received bytes at once rather than on its latency timer's
    // tick. Auto asks on a USB serial adapter and goes on without it if the driver refuses; on refuses
    // the line if the driver does; off never asks.
    enum class LowLatency { Auto, On, Off };
    LowLatency lowLatency = LowLatency::Auto;
};

} // namespace portservice
