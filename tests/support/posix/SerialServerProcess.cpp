#include "support/posix/SerialServerProcess.h"
#include "support/posix/LoopbackPort.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Whether something listens on 127.0.0.1:port, from the system's table of sockets: a connection to find
// out would be a client session of the server, which opens its device.
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::getline(table, line); // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

} // namespace

SerialServerProcess::~SerialServerProcess() {
    Kill();
}

bool SerialServerProcess::Start(const std::string& program, const std::string& device,
                                const std::filesystem::path& folder, std::string& error) {
    Kill();
    if (port_ == 0) port_ = testsupport::FreeLoopbackPort();
    if (port_ == 0) return error = "no free loopback port", false;
    const std::filesystem::path config = folder / "ser2net.yaml";
    std::ofstream(config, std::ios::binary)
        << "connection: &drive\n"
           "  accepter: telnet(rfc2217),tcp,127.0.0.1,"
        << port_ << "\n  connector: serialdev," << device << ",9600e81,local\n";
    // In the foreground, no lock files of the system's, its pid file and output in the test's folder.
    std::vector<std::string> arguments = {
        program, "-n", "-u", "-c", config.string(), "-P", (folder / "ser2net.pid").string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string log = (folder / "ser2net.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        return error = program + ": " + std::strerror(spawned), false;
    }
    for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < giveUp;) {
        if (Listening(port_)) return true;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return error = program + " ended at once; its output is in " + log, false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return error = program + " did not listen on port " + std::to_string(port_) + " in time", false;
}

void SerialServerProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

} // namespace testsupport
