// The termios side of a serial line for the drive: what the open asks of the device, and what the
// device's settings say about the character format. Apart from the open so that the request itself can
// be checked: a pseudo-terminal drops parity, so reading it back would not show what was asked.
#pragma once

#include "portservice/LineSettings.h"

#include <termios.h>

namespace portservice {

// The settings to ask for, from the device's current ones: 9600 baud, 8 data bits, even parity with
// parity errors seen, 1 stop bit, raw, no flow control, reads that never block.
termios DriveLineRequest(termios current);

// What the device kept of the drive's character format, read back after asking for it.
SettingsReadBack ReadBack(const termios& kept);

} // namespace portservice
