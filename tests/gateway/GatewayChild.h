// What the gateway's end-to-end tests start beside themselves: a child process (the broker, qvt serve)
// with its output in a file, and whether a local port accepts connections yet.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace gatewaytest {

inline bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A child process with its output (standard output and error) appended to a file; killed when the object
// goes.
class Child {
public:
    using Clock = std::chrono::steady_clock;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Kill(); }

    bool Start(std::vector<std::string> arguments, const std::filesystem::path& output) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) pid_ = -1;
        return pid_ > 0;
    }
    // The signal sent and the process waited for: its exit code, or 128 + the signal that ended it; -1 when
    // it did not end within the wait (it is then killed).
    int Stop(int signal, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        const auto giveUp = Clock::now() + wait;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > giveUp) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Terminate(std::chrono::milliseconds wait = std::chrono::seconds(5)) { return Stop(SIGTERM, wait); }
    // The signal sent, and nothing waited for.
    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The exit code once the process ended by itself within the wait, or -1 while it runs.
    int Exited(std::chrono::milliseconds wait) {
        if (pid_ <= 0) return -1;
        int status = 0;
        for (const auto giveUp = Clock::now() + wait;;
             std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
            if (Clock::now() > giveUp) return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

} // namespace gatewaytest
