#include "bench/ChildRunner.h"

#include "bench/Clients.h"
#include "bench/SystemCallCounter.h"
#include "bench/SystemCallMark.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>

namespace bench {

namespace {

long ContextSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

int RunClient(const std::string& kind, const std::string& line, long reads, int number, int settle) {
    const std::unique_ptr<Client> client = MakeClient(kind);
    if (!client || !client->Open(line)) return 2;
    client->ReadNumber(number);
    for (int i = 0; i < settle; ++i)
        if (!client->Read()) return 1;
    // The switches are read outside the marks, so that their own calls are not counted.
    const long switches = ContextSwitches();
    MarkSystemCalls();
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < reads; ++i)
        if (!client->Read()) return 1;
    CALLGRIND_TOGGLE_COLLECT;
    MarkSystemCalls();
    const long switched = ContextSwitches() - switches;
    std::printf("switches %ld\n", switched);
    return 0;
}

} // namespace

bool RunChildMode(int argc, char** argv, int& exitCode) {
    if (argc >= 3 && std::string(argv[1]) == "--count-calls") {
        const CountedCalls counted = CountSystemCalls(argv + 2);
        std::printf("calls %ld\n", counted.calls);
        exitCode = counted.calls >= 0 ? counted.exitStatus : 1;
        return true;
    }
    if (argc < 2 || std::string(argv[1]) != "--client") return false;
    std::string kind, line;
    long reads = 0;
    int number = 1005, settle = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--client")
            kind = value;
        else if (option == "--line")
            line = value;
        else if (option == "--reads")
            reads = std::atol(value.c_str());
        else if (option == "--number")
            number = std::atoi(value.c_str());
        else if (option == "--settle")
            settle = std::atoi(value.c_str());
    }
    exitCode = RunClient(kind, line, reads, number, settle);
    return true;
}

std::string ClientCommand(const std::string& selfPath, const std::string& kind, const std::string& line,
                          long reads, int number, int settle) {
    return selfPath + " --client " + kind + " --line " + line + " --reads " + std::to_string(reads) +
           " --number " + std::to_string(number) + " --settle " + std::to_string(settle);
}

} // namespace bench
