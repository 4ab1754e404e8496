// The bench's child processes, all of them the bench's own program run again with other arguments:
//   --client KIND --line LINE --reads N [--number NUMBER] [--settle M]
//       a client of Clients.h that reads M times to settle the line (default 100), then N times between
//       two marks: callgrind collects only between them, the system call counter counts only between
//       them, and the context switches between them are printed ("switches 12").
//   --count-calls PROGRAM ARGUMENT...
//       runs the program under ptrace and prints the system calls its threads made between the marks
//       ("calls 400").
#pragma once

#include <string>

namespace bench {

// The child's work when the arguments name one; false when they name none.
bool RunChildMode(int argc, char** argv, int& exitCode);

// The command line of a --client child of the bench program at selfPath.
std::string ClientCommand(const std::string& selfPath, const std::string& kind, const std::string& line,
                          long reads, int number = 1005, int settle = 100);

} // namespace bench
