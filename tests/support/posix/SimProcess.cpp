#include "support/posix/SimProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

constexpr int kFirstLineWaitMs = 10000;
constexpr auto kExitWait = std::chrono::seconds(5);

} // namespace

SimProcess::~SimProcess() {
    Stop();
}

bool SimProcess::Start(const char* program, const std::vector<std::string>& options, std::string& firstLine,
                       std::string& error, bool captureErrors) {
    Stop();
    int errorPipe[2] = {-1, -1};
    if (captureErrors && ::pipe2(errorPipe, O_CLOEXEC) != 0) return error = "pipe", false;
    int toDrive[2], fromDrive[2];
    if (::pipe2(toDrive, O_CLOEXEC) != 0) return error = "pipe", false;
    if (::pipe2(fromDrive, O_CLOEXEC) != 0) {
        ::close(toDrive[0]);
        ::close(toDrive[1]);
        return error = "pipe", false;
    }
    std::vector<std::string> arguments = {program, "--exit-on-stdin-eof"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toDrive[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromDrive[1], STDOUT_FILENO);
    if (captureErrors) posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toDrive[0]);
    ::close(fromDrive[1]);
    if (captureErrors) {
        ::close(errorPipe[1]);
        errors_ = errorPipe[0];
        ::fcntl(errors_, F_SETFL, ::fcntl(errors_, F_GETFL) | O_NONBLOCK);
    }
    input_ = toDrive[1];
    output_ = fromDrive[0];
    if (spawned != 0) {
        pid_ = -1;
        error = std::string("posix_spawn: ") + std::strerror(spawned);
        Stop();
        return false;
    }

    firstLine.clear();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstLineWaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) return error = "no first line from qvt-sim in time", false;
        pollfd watched{output_, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        const ssize_t got = ::read(output_, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return error = "qvt-sim ended before its first line: " + firstLine, false;
        if (c == '\n') return true;
        firstLine += c;
    }
}

void SimProcess::Stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto giveUp = std::chrono::steady_clock::now() + kExitWait;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= giveUp) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    pid_ = -1;
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    if (errors_ >= 0) ::close(errors_);
    errors_ = -1;
}

} // namespace testsupport
