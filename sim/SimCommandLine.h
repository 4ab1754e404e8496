// The command line of qvt-sim: which drive to be, how to misbehave, and where to serve.
#pragma once

#include "sim/AdapterDelivery.h"
#include "sim/DriveOptions.h"
#include "sim/FaultPlan.h"

#include <chrono>
#include <string>
#include <vector>

namespace qvtsim {

struct SimSettings {
    DriveOptions drive;
    std::vector<FaultRule> faults;

    enum class Endpoint { PseudoTerminal, Tcp };
    Endpoint endpoint = Endpoint::PseudoTerminal;
    std::string linkPath; // pseudo-terminal: a symbolic link to the slave, kept while serving
    int tcpPort = 0;      // 0: any free port
    std::string bindAddress = "127.0.0.1";

    bool pace = false;
    // How the adapter hands the drive's characters on to the host; only with pacing.
    DeliveryModel delivery;
    // The host's adapter hands back each request as it crosses the line (a 2-wire RS-485 converter
    // hearing itself), in front of the reply.
    bool echo = false;
    std::chrono::milliseconds frameGap{20};
    std::string byteLogPath; // empty: no byte log
    bool trace = false;
    bool exitOnStdinEof = false;
    bool help = false;
};

class SimCommandLine {
public:
    // Fills settings from the arguments (without the program name). Returns an empty text on success,
    // otherwise what is wrong; the drive options are validated as well.
    static std::string Parse(const std::vector<std::string>& arguments, SimSettings& settings);
    static const char* Usage();
};

} // namespace qvtsim
