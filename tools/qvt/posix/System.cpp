// Linux: the virtual drive's program in the place of this process.
#include "tools/qvt/System.h"

#include "qvtdevice/Drive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qvt {

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

std::string DefaultTraceFile() {
    return "/dev/stderr";
}

int RunSimProgram(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {qvtdevice::VirtualDriveProgram()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "qvt: cannot start %s: %s (set QVT_SIM_PROGRAM to the virtual drive program)\n",
                 argv[0], std::strerror(errno));
    return 1;
}

bool SyncFile(std::FILE* file) {
    return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& why) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = std::strerror(errno);
    return false;
}

long ProcessNumber() {
    return static_cast<long>(::getpid());
}

} // namespace qvt
