#include "support/posix/ScriptedTcpDrive.h"

#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

DriveFrame ReplyFrame(std::uint8_t code, std::uint16_t data) {
    const auto low = static_cast<std::uint8_t>(data & 0xFF), high = static_cast<std::uint8_t>(data >> 8);
    return {code, low, high, static_cast<std::uint8_t>(code ^ low ^ high)};
}

ScriptedTcpDrive::ScriptedTcpDrive(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedTcpDrive::~ScriptedTcpDrive() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string ScriptedTcpDrive::Endpoint() const {
    return "tcp://127.0.0.1:" + std::to_string(port_);
}

std::vector<DriveFrame> ScriptedTcpDrive::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

namespace {

// Waits up to 50 ms for fd to be readable: false when it is not, so that the server looks at stopping_.
bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 50) > 0;
}

} // namespace

void ScriptedTcpDrive::Serve() {
    while (!stopping_) {
        if (!Readable(listener_)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        DriveFrame request{};
        std::size_t have = 0;
        while (!stopping_) {
            if (!Readable(client)) continue;
            const ssize_t got = ::read(client, request.data() + have, request.size() - have);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
            if (have < request.size()) continue;
            have = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            const std::optional<DriveFrame> reply = script_(request);
            if (!reply ||
                ::write(client, reply->data(), reply->size()) != static_cast<ssize_t>(reply->size()))
                break;
        }
        ::close(client);
    }
}

} // namespace testsupport
