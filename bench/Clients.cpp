#include "bench/Clients.h"

#include "bench/EngineCalls.h"
#include "qvtdevice/Drive.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr const char kTcpScheme[] = "tcp://";

// A socket connected to tcp://ADDRESS:PORT (a numeric IPv4 address), Nagle off as a serial server's client
// has it; -1 when it did not connect.
int ConnectTcp(const std::string& line) {
    const std::string rest = line.substr(sizeof kTcpScheme - 1);
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(rest.c_str() + colon + 1)));
    if (::inet_pton(AF_INET, rest.substr(0, colon).c_str(), &address.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

RawClient::~RawClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Open(const std::string& line) {
    if (line.compare(0, sizeof kTcpScheme - 1, kTcpScheme) == 0) {
        fd_ = ConnectTcp(line);
        return fd_ >= 0;
    }
    fd_ = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    settings.c_cflag |= PARENB | CLOCAL | CREAD;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(fd_, TCSANOW, &settings);
    ::tcflush(fd_, TCIOFLUSH);
    return true;
}

int RawClient::Exchange(int timeout, std::uint8_t reg) {
    const std::uint8_t request[4] = {reg, 0x00, 0x00, reg};
    if (::write(fd_, request, sizeof request) != 4) return -1;
    std::uint8_t reply[4];
    int got = 0;
    while (got < 4) {
        pollfd watched{fd_, POLLIN, 0};
        if (::poll(&watched, 1, timeout) <= 0) break;
        const ssize_t part = ::read(fd_, reply + got, sizeof reply - static_cast<std::size_t>(got));
        if (part > 0) got += static_cast<int>(part);
        if (part == 0) break; // the server closed the connection
    }
    return got;
}

StackClient::~StackClient() {
    port_.close();
}

bool StackClient::Open(const std::string& line) {
    ::setenv("QVT_PORT_COM3", line.c_str(), 1);
    if (port_.open("COM:3,9600,E,8,1") != 1) return false;
    engine_.ComPort = &port_;
    engine_.SetTimeout(1000);
    return true;
}

bool StackClient::Read() {
    return ReadOne(engine_, number_);
}

DriveClient::DriveClient() = default;
DriveClient::~DriveClient() = default;

bool DriveClient::Open(const std::string& line) {
    auto opened = qvtdevice::Drive::Open(line);
    if (!opened.ok()) return false;
    drive_ = std::move(opened.value);
    return true;
}

bool DriveClient::Read() {
    return drive_->Read(qvtdevice::Parameter(number_)).ok();
}

ModbusClient::~ModbusClient() {
    if (context_ != nullptr) {
        modbus_close(context_);
        modbus_free(context_);
    }
}

bool ModbusClient::Open(const std::string& line) {
    context_ = modbus_new_rtu(line.c_str(), 9600, 'E', 8, 1);
    if (context_ == nullptr || modbus_set_slave(context_, 1) != 0) return false;
    modbus_set_response_timeout(context_, 1, 0);
    return modbus_connect(context_) == 0;
}

bool ModbusClient::Read() {
    std::uint16_t value = 0;
    return modbus_read_registers(context_, 0, 1, &value) == 1 && value == 0x1234;
}

bool MemoryClient::Read() {
    return ReadOne(library_.Engine(), number_);
}

std::unique_ptr<Client> MakeClient(const std::string& kind) {
    if (kind == "raw") return std::make_unique<RawClient>();
    if (kind == "stack") return std::make_unique<StackClient>();
    if (kind == "drive") return std::make_unique<DriveClient>();
    if (kind == "modbus") return std::make_unique<ModbusClient>();
    if (kind == "memory") return std::make_unique<MemoryClient>();
    return nullptr;
}

} // namespace bench
