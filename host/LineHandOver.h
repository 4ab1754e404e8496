// The line a Drive opens, handed to the port service for the object's Init that follows on this thread
// (port/IPortLines.h), and forgotten again when the hand-over goes, whether Init took it or not.
#pragma once

#include "host/PortChoice.h"
#include "port/IHostLine.h"
#include "port/IPortLines.h"

#include <string>

namespace qvtdevice {

class LineHandOver {
public:
    LineHandOver() = default;
    ~LineHandOver();
    LineHandOver(const LineHandOver&) = delete;
    LineHandOver& operator=(const LineHandOver&) = delete;

    // traceFile empty: the port service traces where QVT_TRACE says. False with why when the port
    // service cannot be created or takes no line from a host.
    bool Hand(const ResolvedLine& line, const std::string& traceFile, std::string& why);
    // After Hand: a cancel of the handed line, which the Init that takes the line keeps (the caller holds
    // one reference); null where the port service offers none.
    IHostLine* HostLineOf();

private:
    IPortLines* lines_ = nullptr;
};

// Why the port service cannot be created, with what to do about it; empty when it can.
std::string PortServiceProblem();

} // namespace qvtdevice
