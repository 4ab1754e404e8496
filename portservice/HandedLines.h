// The lines hosts hand over through IPortLines (port/IPortLines.h): at most one for each thread of the
// process, so that opens on several threads at once each take their own.
#pragma once

#include "portservice/HostLine.h"

#include <optional>
#include <string>

namespace portservice {

struct HandedLine {
    int port = 0;
    std::string endpointText;   // as a mapping gives it, settings after the endpoint
    std::string name;           // what the trace and the failures call the line
    std::string traceFile;      // empty: the file QVT_TRACE names, if any
    HostLineReference hostLine; // the host's side of the line, when it asked for it
};

class HandedLines {
public:
    // Replaces what the calling thread was handed before.
    static void Hand(HandedLine line);
    // The calling thread's line for the port, taken away; nothing when none was handed for it.
    static std::optional<HandedLine> Take(int port);
    // The host's side of the calling thread's line, made when it has none yet; none when no line was
    // handed.
    static HostLineReference HostLineOfHanded();
    static void Forget();
};

} // namespace portservice
