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

} // namespace qvt
