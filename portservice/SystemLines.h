// The system's side of the port service: the default device of a port number, and opening a serial
// device or a TCP endpoint as a Line. One implementation per system (posix/, win32/), chosen by the build.
#pragma once

#include "portservice/Line.h"
#include "portservice/LineOptions.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace portservice {

// Option: the device did not take what the line's options ask of its driver (RS-485 direction control, low
// latency); the open tells why in words.
enum class OpenFailure {
    None,
    NotFound,
    InUse,
    NotALine,
    Settings,
    UnknownHost,
    Connect,
    AccessDenied,
    Option
};

// /dev/ttyS<port-1> on Linux, \\.\COM<port> on Windows.
std::string DefaultDeviceFor(int port);

// Opens the device for this line alone, 9600 baud, even parity, 8 data bits, 1 stop bit, raw, no flow
// control. A device that another process (or another line in this one) holds gives OpenFailure::InUse; a
// device that does not keep those settings gives OpenFailure::Settings, except that a pseudo-terminal
// may drop the parity (LineSettings.h). A device the user may not open gives OpenFailure::AccessDenied
// where the system tells that apart from a held one (not on Windows, which says "access denied" for both).
// The options are then asked of the device's driver where the system has a way (Linux): what it did not
// take gives OpenFailure::Option with why, except low latency asked by default.
std::unique_ptr<Line> OpenDeviceLine(const std::string& path, const LineOptions& options,
                                     OpenFailure& failure, std::string& why);
// A host name that does not resolve gives OpenFailure::UnknownHost; a server that does not answer a connect
// within connectTimeout is taken to be absent.
std::unique_ptr<Line> OpenTcpLine(const std::string& host, std::uint16_t port, OpenFailure& failure,
                                  std::chrono::milliseconds connectTimeout);

} // namespace portservice
