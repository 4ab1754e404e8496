// qvt-sim: a virtual QVT drive on a new pseudo-terminal or a TCP port. See --help.
#include "sim/FaultPlan.h"
#include "sim/SimCommandLine.h"
#include "sim/VirtualDrive.h"
#include "sim/server/PseudoTerminal.h"
#include "sim/server/SimServer.h"
#include "sim/server/TcpListener.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t forwardTo = 0;

void Forward(int signal) {
    if (forwardTo > 0) kill(forwardTo, signal);
}

// The pseudo-terminal can only become the controlling terminal of a session leader, and a process that
// leads its process group (as a shell job does) cannot start a session. Such a process forks: the child
// serves, the parent passes the stop signals on and ends with the child's status. Returns true in the
// process that goes on to serve.
bool BecomeSessionLeader(int& exitStatus) {
    if (getpgrp() != getpid()) {
        setsid();
        return true;
    }
    // Hold the stop signals until the parent can pass them on.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, signal);
    sigprocmask(SIG_BLOCK, &stopSignals, &previous);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child <= 0) {
        // The child, or no child at all: then serve without a controlling terminal rather than not at all.
        if (child == 0) setsid();
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        return true;
    }
    forwardTo = child;
    struct sigaction action {};
    action.sa_handler = Forward;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    exitStatus = waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return false;
}

void PrintFirstLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    using namespace qvtsim;
    SimSettings settings;
    const std::string error =
        SimCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc), settings);
    if (!error.empty()) {
        std::fprintf(stderr, "qvt-sim: %s\n(qvt-sim --help lists the options)\n", error.c_str());
        return 2;
    }
    if (settings.help) {
        std::fputs(SimCommandLine::Usage(), stdout);
        return 0;
    }

    if (settings.endpoint == SimSettings::Endpoint::PseudoTerminal) {
        int exitStatus = 0;
        if (!BecomeSessionLeader(exitStatus)) return exitStatus;
    }
    SimServer::PrepareStopSignals();

    VirtualDrive drive(settings.drive, FaultPlan(settings.drive.seed, settings.faults));
    SimServer server(settings, drive);
    const std::string logFailure = server.OpenByteLog();
    if (!logFailure.empty()) {
        std::fprintf(stderr, "qvt-sim: %s\n", logFailure.c_str());
        return 1;
    }
    if (settings.endpoint == SimSettings::Endpoint::Tcp) {
        TcpListener listener;
        const std::string failure = listener.Open(settings.bindAddress, settings.tcpPort);
        if (!failure.empty()) {
            std::fprintf(stderr, "qvt-sim: %s\n", failure.c_str());
            return 1;
        }
        PrintFirstLine(std::to_string(listener.Port()));
        return server.ServeTcp(listener);
    }
    PseudoTerminal terminal;
    std::string failure = terminal.Open();
    if (!failure.empty()) {
        std::fprintf(stderr, "qvt-sim: %s\n", failure.c_str());
        return 1;
    }
    if (settings.trace && !terminal.IsControllingTerminal())
        std::fprintf(stderr, "qvt-sim: the pseudo-terminal is not the controlling terminal\n");
    // Before the slave can be found by its link or its name: no host is on the line yet.
    server.MeasureLink(terminal);
    if (!settings.linkPath.empty()) failure = terminal.KeepLink(settings.linkPath);
    if (!failure.empty()) {
        std::fprintf(stderr, "qvt-sim: %s\n", failure.c_str());
        return 1;
    }
    PrintFirstLine(terminal.SlavePath());
    return server.ServePseudoTerminal(terminal);
}
