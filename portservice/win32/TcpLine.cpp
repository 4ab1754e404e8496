// A raw TCP serial server through Winsock, waited on with select.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "portservice/SystemLines.h"

#include <algorithm>

namespace portservice {

namespace {

constexpr long kWriteStallMs = 2000;

timeval TimeLeft(Line::Clock::time_point deadline) {
    const auto left = std::max(Line::Clock::duration::zero(), deadline - Line::Clock::now());
    const auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
    timeval wait{};
    wait.tv_sec = static_cast<long>(us / 1000000);
    wait.tv_usec = static_cast<long>(us % 1000000);
    return wait;
}

// 1 ready, 0 timed out, -1 failed.
int WaitFor(SOCKET socket, bool forWriting, Line::Clock::time_point deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval wait = TimeLeft(deadline);
    const int ready = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, &failed, &wait);
    if (ready < 0) return -1;
    if (ready == 0) return 0;
    return FD_ISSET(socket, &failed) ? -1 : 1;
}

class TcpLine final : public Line {
public:
    explicit TcpLine(SOCKET socket) : socket_(socket) {}
    ~TcpLine() override {
        ::closesocket(socket_);
        ::WSACleanup();
    }
    TcpLine(const TcpLine&) = delete;
    TcpLine& operator=(const TcpLine&) = delete;

    bool WriteAll(const std::uint8_t* data, std::size_t length) override {
        std::size_t sent = 0;
        while (sent < length) {
            const int chunk = static_cast<int>(std::min<std::size_t>(length - sent, 1u << 16));
            const int written = ::send(socket_, reinterpret_cast<const char*>(data + sent), chunk, 0);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK &&
                WaitFor(socket_, true, Clock::now() + std::chrono::milliseconds(kWriteStallMs)) == 1)
                continue;
            return false;
        }
        return true;
    }

    long ReadSome(std::uint8_t* buffer, std::size_t capacity, Clock::time_point deadline) override {
        const int wanted = static_cast<int>(std::min<std::size_t>(capacity, 1u << 16));
        for (;;) {
            const int got = ::recv(socket_, reinterpret_cast<char*>(buffer), wanted, 0);
            if (got > 0) return got;
            if (got == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) return -1;
            if (Clock::now() >= deadline) return 0;
            const int ready = WaitFor(socket_, false, deadline);
            if (ready < 0) return -1;
        }
    }

    LineTiming Timing() const override { return kStreamLineTiming; }

    // Output already handed to the network cannot be called back: only what has arrived is dropped.
    void DiscardPending() override {
        char discard[256];
        while (::recv(socket_, discard, sizeof discard, 0) > 0) {
        }
    }

private:
    SOCKET socket_;
};

} // namespace

std::unique_ptr<Line> OpenTcpLine(const std::string& host, std::uint16_t port, OpenFailure& failure,
                                  std::chrono::milliseconds connectTimeout) {
    failure = OpenFailure::Connect;
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        failure = OpenFailure::UnknownHost;
        ::WSACleanup();
        return nullptr;
    }
    std::unique_ptr<Line> line;
    for (addrinfo* candidate = found; candidate != nullptr && !line; candidate = candidate->ai_next) {
        const SOCKET socket = ::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
        if (socket == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        ::ioctlsocket(socket, FIONBIO, &nonBlocking);
        bool connected = ::connect(socket, candidate->ai_addr, static_cast<int>(candidate->ai_addrlen)) == 0;
        if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            int error = 0;
            int size = sizeof error;
            connected =
                WaitFor(socket, true, Line::Clock::now() + connectTimeout) == 1 &&
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                error == 0;
        }
        if (!connected) {
            ::closesocket(socket);
            continue;
        }
        // Frames are 4 bytes: send each at once instead of waiting to fill a segment.
        const BOOL on = TRUE;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        // The line owns one Winsock start from here on.
        ::WSAStartup(MAKEWORD(2, 2), &data);
        line = std::make_unique<TcpLine>(socket);
    }
    ::freeaddrinfo(found);
    ::WSACleanup();
    if (line) failure = OpenFailure::None;
    return line;
}

} // namespace portservice
