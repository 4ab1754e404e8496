// The clients the bench sets beside each other on the same line: a raw write/poll/read ping-pong, the whole
// stack below the object (engine, CComPort, the port service the registry names), the public C++ API
// (qvtdevice::Drive, through the object) and libmodbus reading one register; and the engine alone, on no
// line at all (LibraryInMemory).
#pragma once

#include "bench/LibraryInMemory.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qvtdevice {
class Drive;
}
struct _modbus; // libmodbus's context, modbus_t

namespace bench {

class Client {
public:
    virtual ~Client() = default;
    // line: a pseudo-terminal's slave path, or tcp://host:port.
    virtual bool Open(const std::string& line) = 0;
    // One read of one parameter (a register unless said otherwise); false when it failed.
    virtual bool Read() = 0;
    // The parameter the reads read, where the client reads parameters by number.
    virtual void ReadNumber(int) {}
};

// Four bytes out, then poll and read until four have come.
class RawClient final : public Client {
public:
    ~RawClient() override;
    bool Open(const std::string& line) override;
    bool Read() override { return Exchange(1000) == 4; }
    // The bytes of the reply to a read of the register that came within timeout milliseconds.
    int Exchange(int timeout, std::uint8_t reg = 5);

private:
    int fd_ = -1;
};

// The engine, CComPort and the port service that the registry names, on COM3 mapped to the line.
class StackClient final : public Client {
public:
    ~StackClient() override;
    bool Open(const std::string& line) override;
    bool Read() override;
    void ReadNumber(int number) override { number_ = number; }
    QvtProtocol& Engine() { return engine_; }

private:
    CComPort port_;
    QvtProtocol engine_;
    int number_ = 1005;
};

// qvtdevice::Drive: the object created by its ProgID, the port service behind it.
class DriveClient final : public Client {
public:
    DriveClient();
    ~DriveClient() override;
    bool Open(const std::string& line) override;
    bool Read() override;
    void ReadNumber(int number) override { number_ = number; }

private:
    std::unique_ptr<qvtdevice::Drive> drive_;
    int number_ = 1005;
};

// libmodbus: function 3, one holding register of unit 1.
class ModbusClient final : public Client {
public:
    ~ModbusClient() override;
    bool Open(const std::string& line) override;
    bool Read() override;

private:
    ::_modbus* context_ = nullptr;
};

// The engine and CComPort on a port that only copies a reply: the line is not used.
class MemoryClient final : public Client {
public:
    bool Open(const std::string&) override { return true; }
    bool Read() override;
    void ReadNumber(int number) override { number_ = number; }

private:
    LibraryInMemory library_;
    int number_ = 1005;
};

// "raw", "stack", "drive", "modbus" or "memory"; null for another name.
std::unique_ptr<Client> MakeClient(const std::string& kind);

} // namespace bench
