// Counts the system calls of a program and all its threads (not of processes it starts) between its two
// marks (SystemCallMark.h), by ptrace: the kernel stops the program at each call's entry, so the count is
// exact and the program needs no seccomp filter, no perf permission and no package.
#pragma once

namespace bench {

struct CountedCalls {
    long calls = -1; // between the marks, the marks not counted; -1 when the program did not run
    int marks = 0;
    int exitStatus = -1;
};

// argv as execv takes it.
CountedCalls CountSystemCalls(char* const argv[]);

} // namespace bench
