// A serial server in front of a device, as a child process of the test: Debian's ser2net, speaking
// RFC 2217 on a loopback port, with a configuration file of the test's own. Stopped (this process only)
// when the object goes; started again on the same port to play a server that restarted.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testsupport {

class SerialServerProcess {
public:
    SerialServerProcess() = default;
    ~SerialServerProcess();
    SerialServerProcess(const SerialServerProcess&) = delete;
    SerialServerProcess& operator=(const SerialServerProcess&) = delete;

    // Starts program (ser2net) serving device at 9600 8E1 over RFC 2217, its files in folder; the port is a
    // free one the first time, the same one after. True once it listens; false with the reason in error.
    bool Start(const std::string& program, const std::string& device, const std::filesystem::path& folder,
               std::string& error);
    // SIGKILL: the server goes as a crash or a power cut takes it, without a word to its clients.
    void Kill();
    int Port() const { return port_; }
    // "rfc2217://127.0.0.1:PORT".
    std::string Endpoint() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace testsupport
