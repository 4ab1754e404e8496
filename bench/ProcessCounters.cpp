#include "bench/ProcessCounters.h"

#include "bench/ChildRunner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

std::string Command(const ChildRead& child, long reads) {
    return ClientCommand(child.selfPath, child.kind, child.line, reads, child.number, child.settle);
}

// The number after "NAME " in the output, -1 when there is none.
double Figure(const std::string& output, const std::string& name) {
    const std::size_t at = output.find(name + " ");
    if (at == std::string::npos) return -1;
    return std::atof(output.c_str() + at + name.size() + 1);
}

} // namespace

std::string Shell(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        if (::pclose(pipe) != 0) output += "\nfailed\n";
    }
    return output;
}

double InstructionsPerRead(const ChildRead& child, long reads, const std::string& scratch) {
    const std::string out = scratch + "/callgrind." + child.kind;
    const std::string command = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out +
                                " " + Command(child, reads) + " >/dev/null 2>&1; echo $?";
    if (Shell(command) != "0\n") return -1;
    std::FILE* file = std::fopen(out.c_str(), "r");
    if (file == nullptr) return -1;
    char text[512];
    double total = -1;
    while (std::fgets(text, sizeof text, file) != nullptr) {
        if (std::strncmp(text, "totals:", 7) == 0 || (total < 0 && std::strncmp(text, "summary:", 8) == 0))
            total = std::atof(std::strchr(text, ':') + 1);
    }
    std::fclose(file);
    return total < 0 ? -1 : total / reads;
}

double SystemCallsPerRead(const ChildRead& child, long reads) {
    const std::string output =
        Shell(child.selfPath + " --count-calls " + Command(child, reads) + " 2>/dev/null");
    if (output.find("failed") != std::string::npos) return -1;
    const double calls = Figure(output, "calls");
    return calls < 0 ? -1 : calls / reads;
}

double ContextSwitchesPerRead(const ChildRead& child, long reads) {
    const std::string output = Shell(Command(child, reads) + " 2>/dev/null");
    if (output.find("failed") != std::string::npos) return -1;
    const double switches = Figure(output, "switches");
    return switches < 0 ? -1 : switches / reads;
}

} // namespace bench
