// What a client costs the machine per read, each counted in a child process of its own between its marks
// (ChildRunner.h): instructions (callgrind), system calls (ptrace) and context switches (getrusage).
#pragma once

#include <string>

namespace bench {

struct ChildRead {
    std::string selfPath; // the bench program
    std::string kind;     // the client, as MakeClient names it
    std::string line;
    int number = 1005;
    int settle = 100;
};

// A shell command's standard output.
std::string Shell(const std::string& command);

// Instructions of the client process per read, from callgrind; -1 where valgrind is missing or failed.
double InstructionsPerRead(const ChildRead& child, long reads, const std::string& scratch);
// System calls of the client's threads per read: their total over the reads, divided by the reads.
double SystemCallsPerRead(const ChildRead& child, long reads);
// Voluntary and involuntary context switches of the client per read, in a run of its own (a traced run
// switches at every call).
double ContextSwitchesPerRead(const ChildRead& child, long reads);

} // namespace bench
