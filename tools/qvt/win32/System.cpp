// Windows: the virtual drive is a Linux program; a drive on a COM port (under Wine, one that a
// pseudo-terminal stands behind) takes its place.
#include "tools/qvt/System.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <process.h>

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

bool SyncFile(std::FILE* file) {
    return std::fflush(file) == 0 && ::_commit(::_fileno(file)) == 0;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& why) {
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    why = "error " + std::to_string(::GetLastError());
    return false;
}

long ProcessNumber() {
    return static_cast<long>(::_getpid());
}

} // namespace qvt
