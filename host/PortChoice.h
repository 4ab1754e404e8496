// Which line a Drive opens. The object opens COM1 to COM8 only, so the Drive hands the port service the
// line itself for the Init it calls, with the line's settings after the endpoint; the process's
// environment is only read, never changed (other threads read it meanwhile).
#pragma once

#include "host/EndpointSettings.h"

#include <string>

namespace qvtdevice {

struct PortChoice {
    enum class Kind { Com, Endpoint, VirtualDrive };
    Kind kind = Kind::Com;
    int com = 0; // Kind::Com: the number given
    std::string
        endpoint; // Kind::Endpoint: the device path, tcp:// or rfc2217:// text; Kind::VirtualDrive: its line

    // COMn, COM:n, a device path (anything with a slash or a backslash), tcp://host:port,
    // rfc2217://host:port or sim. False with why for anything else.
    static bool Parse(const std::string& text, PortChoice& choice, std::string& why);
};

// The line a Drive opens, as the port service is handed it (port/IPortLines.h): the number Init names
// (COM1 to COM8: a higher number, a device path, a TCP endpoint and the virtual drive's line go behind
// COM8, which the handed line stands in for), the endpoint text with the line's settings after it, and
// what the user is told the line is.
struct ResolvedLine {
    int objectPort = 0;
    std::string endpointText; // "/dev/ttyUSB0;think=20"
    std::string endpoint;     // without the settings: where the system is asked about the device
    std::string label;        // "COM3 -> /dev/ttyUSB0", "tcp://10.0.0.7:4001", "sim -> /dev/pts/3"

    // choice's endpoint, for the virtual drive the device of its line. The endpoint of COMn is looked up
    // as the port service looks: QVT_PORT_COMn, a line COMn=... of the file QVT_PORTS_FILE names, the
    // system's own device; the settings given replace those of the same name that it has.
    static ResolvedLine Of(const PortChoice& choice, const EndpointSettings& settings);
};

} // namespace qvtdevice
