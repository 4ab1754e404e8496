// Whether a serial device runs as the drive needs: 9600 baud, 8 data bits, even parity, 1 stop bit, raw,
// no flow control, judged from what the device reports after it was asked for that. The same rule on
// every system; the facts come from each system's own read-back (SystemLines.h).
#pragma once

#include <string_view>

namespace portservice {

struct SettingsReadBack {
    bool rate9600 = false;
    bool eightDataBits = false;
    bool oneStopBit = false;
    bool evenParity = false; // parity on, and even rather than odd
    bool rawNoFlowControl = false;
};

// A pseudo-terminal carries bytes without parity at all and silently drops it, so it alone may run
// without even parity. Anything else that lost it would frame every character of the drive wrongly.
bool SettingsAcceptable(const SettingsReadBack& kept, bool pseudoTerminal);

// The slave side of a Unix 98 pseudo-terminal, by its path: /dev/pts/<number>.
bool IsPseudoTerminalSlavePath(std::string_view unixPath);

} // namespace portservice
