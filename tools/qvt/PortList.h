// qvt ports: the machine's serial ports, each with its COM name, adapter and stable names.
#pragma once

#include "tools/qvt/Output.h"

namespace qvt {

// Prints them in the form; qvt's exit code.
int ListPorts(Format format);

} // namespace qvt
