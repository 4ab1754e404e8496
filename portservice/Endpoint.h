// Where a port's bytes go: a serial device (a UART, a USB adapter, a pseudo-terminal), a raw TCP serial
// server, written "tcp://host:port", or a serial server that sets its line on the client's request
// (RFC 2217), written "rfc2217://host:port"; any may be followed by settings of the line, each
// ";name=value": ";think=MS", ";lateness=MS" and ";quiet=MS" (SyncBounds), ";echo=auto|on|off",
// ";parity=even|any", ";rs485=off|rts-on-send|rts-after-send", ";rs485-before=MS", ";rs485-after=MS" and
// ";low-latency=auto|on|off" (LineOptions). A device path may be any name the system gives the device, a
// stable one (/dev/serial/by-id/...) included.
#pragma once

#include "portservice/LineOptions.h"
#include "portservice/SyncBounds.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portservice {

struct Endpoint {
    enum class Kind { Device, Tcp, Rfc2217 };
    Kind kind = Kind::Device;
    std::string device; // Kind::Device: the path the system opens
    std::string host;   // Kind::Tcp and Kind::Rfc2217
    std::uint16_t tcpPort = 0;
    SyncBounds bounds;
    LineOptions options;

    // The text as written in the environment or the settings file; nothing for "tcp://" or "rfc2217://"
    // without a valid host and port, for an empty text, for a setting that is unknown or has no value in
    // milliseconds, for RS-485 delays without RS-485 direction control, and for RS-485 or low latency asked
    // of a TCP server.
    static std::optional<Endpoint> Parse(std::string_view text);
    // The name that two users of the same line share: the device path, "tcp://host:port" or
    // "rfc2217://host:port".
    std::string Key() const;

private:
    static std::optional<Endpoint> ParseWhere(std::string_view text);
};

} // namespace portservice
