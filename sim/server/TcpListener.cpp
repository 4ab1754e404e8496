#include "sim/server/TcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvtsim {

TcpListener::~TcpListener() {
    if (fd_ >= 0) close(fd_);
}

std::string TcpListener::Open(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) return "not an IPv4 address: " + address;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return std::string("socket: ") + std::strerror(errno);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        return "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    if (listen(fd_, 4) != 0) return std::string("listen: ") + std::strerror(errno);
    socklen_t length = sizeof where;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return std::string("getsockname: ") + std::strerror(errno);
    port_ = ntohs(where.sin_port);
    return {};
}

int TcpListener::Accept() {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return -1;
    // Frames are 4 bytes: send each at once rather than waiting to fill a segment.
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return client;
}

} // namespace qvtsim
