// A listening TCP socket for the virtual drive, as a raw serial server offers a line: the bytes of the
// connection are the characters of the line.
#pragma once

#include <string>

namespace qvtsim {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on the IPv4 address and port (0: any free port). Returns an empty text on success,
    // otherwise what failed.
    std::string Open(const std::string& address, int port);

    int Fd() const { return fd_; }
    int Port() const { return port_; }
    // A new client, non-blocking, or -1.
    int Accept();

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace qvtsim
