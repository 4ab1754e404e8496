// A drive on a TCP port of the loopback that answers each 4-byte request as the test says: a reply of its
// own choosing (a value the real drive would never give back), or none and the connection closed. It
// serves one client at a time, records every request, and stops when the object goes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testsupport {

using DriveFrame = std::array<std::uint8_t, 4>;

// A reply of code and data with its check byte (the XOR of the three before it).
DriveFrame ReplyFrame(std::uint8_t code, std::uint16_t data);

class ScriptedTcpDrive {
public:
    // The answer to a request; none closes the connection.
    using Script = std::function<std::optional<DriveFrame>(const DriveFrame& request)>;

    explicit ScriptedTcpDrive(Script script);
    ~ScriptedTcpDrive();
    ScriptedTcpDrive(const ScriptedTcpDrive&) = delete;
    ScriptedTcpDrive& operator=(const ScriptedTcpDrive&) = delete;

    // 0 when the port could not be opened.
    int Port() const { return port_; }
    // "tcp://127.0.0.1:PORT", as qvt's -p takes it.
    std::string Endpoint() const;
    std::vector<DriveFrame> Requests() const;

private:
    void Serve();

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<DriveFrame> requests_;
    std::thread thread_;
};

} // namespace testsupport
