// What qvt needs of the system it runs on beyond the library, one implementation per system (posix/,
// win32/), picked by the build: terminals, the default trace file and running the qvt-sim program.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qvt {

bool IsTerminal(int fd);

// The file --trace writes to when it names none.
std::string DefaultTraceFile();

// Runs the virtual drive's program in the place of this process with the arguments; returns its exit
// status, or 1 with a message on stderr when it cannot be started.
int RunSimProgram(const std::vector<std::string>& arguments);

// Puts what was written to the file on the disk before it is named in another's place.
bool SyncFile(std::FILE* file);

// Renames from to to, replacing to in one step: a reader sees the old file or the new one, never a part.
// False with why.
bool RenameOver(const std::string& from, const std::string& to, std::string& why);

// This process's number, to keep two qvt's temporary files apart.
long ProcessNumber();

} // namespace qvt
