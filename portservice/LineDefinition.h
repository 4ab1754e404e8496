// The line definition a host hands to Open: the port and the character format, "COM:3,9600,E,8,1"
// (also written "COM3,9600,E,8,1"). The drive speaks only 9600 baud, even parity, 8 data bits and 1 stop
// bit, so any other format is refused rather than silently changed.
#pragma once

#include <optional>
#include <string_view>

namespace portservice {

class LineDefinition {
public:
    static constexpr int kMaxPort = 256;

    // The port number, 1 to kMaxPort, or nothing when the text is malformed or asks for another format.
    static std::optional<int> ParsePort(std::string_view text);
};

} // namespace portservice
