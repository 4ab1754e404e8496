#include "bench/SystemCallCounter.h"

#include "bench/SystemCallMark.h"

#include <csignal>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

CountedCalls CountSystemCalls(char* const argv[]) {
    CountedCalls counted;
    const pid_t child = ::fork();
    if (child < 0) return counted;
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return counted;
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options));
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    long calls = 0;
    bool counting = false;
    for (;;) {
        const pid_t stopped = ::waitpid(-1, &status, __WALL);
        if (stopped < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (stopped == child) {
                counted.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        const int signal = WSTOPSIG(status);
        int deliver = 0;
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (::ptrace(static_cast<__ptrace_request>(PTRACE_GET_SYSCALL_INFO), stopped,
                         reinterpret_cast<void*>(sizeof info), &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                if (info.entry.nr == SYS_getppid &&
                    info.entry.args[0] == static_cast<unsigned long>(kMarkArgument)) {
                    counting = !counting;
                    ++counted.marks;
                } else if (counting) {
                    ++calls;
                }
            }
        } else if (signal == SIGTRAP && (status >> 16) != 0) {
            // A new thread (traced from its start) or the exec: nothing to deliver.
        } else if (signal == SIGSTOP) {
            // The first stop of a new thread.
        } else {
            deliver = signal;
        }
        ::ptrace(PTRACE_SYSCALL, stopped, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    counted.calls = counted.marks >= 2 ? calls : -1;
    return counted;
}

} // namespace bench
