// Windows: the virtual drive is a Linux program; a drive on a COM port (under Wine, one that a
// pseudo-terminal stands behind) takes its place.
#include "tools/qvt/System.h"

#include <cstdio>
#include <io.h>

namespace qvt {

bool IsTerminal(int fd) {
    return ::_isatty(fd) != 0;
}

std::string DefaultTraceFile() {
    return "qvt-trace.log";
}

int RunSimProgram(const std::vector<std::string>&) {
    std::fprintf(stderr, "qvt: the virtual drive runs on Linux only (qvt sim there, then -p COMn here)\n");
    return 1;
}

} // namespace qvt
