// Which endpoint a port number names. In order: the environment variable QVT_PORT_COM<n>, a line
// "COM<n>=..." of the settings file named by QVT_PORTS_FILE, and last the system's own device for the
// port (/dev/ttyS<n-1> on Linux, \\.\COM<n> on Windows). The settings file holds one mapping a line;
// blank lines and lines starting with '#' or ';' are skipped, spaces around the name and the value and a
// CR before the line end are ignored, and the first line for a port wins.
#pragma once

#include <string>
#include <string_view>

namespace portservice {

class PortMap {
public:
    // The endpoint text for the port; the system default when nothing maps it.
    static std::string EndpointTextFor(int port);
    // The mapping that a settings file's text gives the port, or empty when it has none.
    static std::string LookUpSettings(std::string_view settings, int port);
};

} // namespace portservice
