// Whether a file may decide what code the process runs, judged as ssh judges its own files: it must belong
// to this user or to root, and no one else may write it. The caller stats the file (on the descriptor it
// reads, where there is one, so that a rename in between cannot swap the file judged for another).
#pragma once

#include <string>
#include <sys/stat.h>

namespace platform::detail {

// Empty when the file may be trusted; otherwise why not, in a short text that begins with what.
std::string UntrustedBecause(const struct stat& status, const std::string& what);

// The same for the folder a module lies in: others must not be able to put another file in its place,
// unless the sticky bit keeps them to their own files.
std::string UntrustedFolderBecause(const struct stat& status, const std::string& what);

} // namespace platform::detail
