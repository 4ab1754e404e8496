// Where a port's bytes go: a serial device (a UART, a USB adapter, a pseudo-terminal) or a raw TCP serial
// server, written "tcp://host:port".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace portservice {

struct Endpoint {
    enum class Kind { Device, Tcp };
    Kind kind = Kind::Device;
    std::string device; // Kind::Device: the path the system opens
    std::string host;   // Kind::Tcp
    std::uint16_t tcpPort = 0;

    // The text as written in the environment or the settings file; nothing for "tcp://" without a valid
    // host and port, or for an empty text.
    static std::optional<Endpoint> Parse(std::string_view text);
    // The name that two users of the same line share: the device path, or "tcp://host:port".
    std::string Key() const;
};

} // namespace portservice
