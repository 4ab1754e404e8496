// What qvt needs of the system it runs on beyond the library, one implementation per system (posix/,
// win32/), picked by the build: terminals, the default trace file and running the qvt-sim program.
#pragma once

#include <string>
#include <vector>

namespace qvt {

bool IsTerminal(int fd);

// The file --trace writes to when it names none.
std::string DefaultTraceFile();

// Runs the virtual drive's program in the place of this process with the arguments; returns its exit
// status, or 1 with a message on stderr when it cannot be started.
int RunSimProgram(const std::vector<std::string>& arguments);

} // namespace qvt
