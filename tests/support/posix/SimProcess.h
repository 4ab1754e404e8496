// The virtual drive qvt-sim as a child process of the test: started with its options, its first line of
// output (the pseudo-terminal's slave path, or the TCP port) read within a bounded wait, and stopped when
// the object goes. The drive also stops by itself when the test process dies: its standard input closes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts program (the qvt-sim the test was built with) with the options. False, with the reason in
    // error, when the program did not start or printed no first line in time.
    // With captureErrors, the drive's standard error (its --trace) goes to a pipe that ErrorOutput reads,
    // without blocking; the caller must keep reading it.
    bool Start(const char* program, const std::vector<std::string>& options, std::string& firstLine,
               std::string& error, bool captureErrors = false);
    void Stop();
    int ErrorOutput() const { return errors_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;  // the drive's standard input
    int output_ = -1; // the drive's standard output
    int errors_ = -1; // the drive's standard error, when captured
};

} // namespace testsupport
