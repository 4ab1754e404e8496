// The lines the bench measures on: a pseudo-terminal with a minimal drive of the bench's own on its master
// side (a child process that answers each request with a reply fixed beforehand), and the virtual drive
// qvt-sim paced like a 9600-baud line, on a pseudo-terminal or on TCP.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace bench {

class Responder {
public:
    enum class Speaks {
        Qvt,   // 4-byte requests; 00 34 12 26 to each, except silence to those of register 6
        Modbus // 8-byte RTU requests; the holding register 0x1234 to each
    };
    static constexpr std::uint8_t kSilentRegister = 6;

    // lasting: the drive keeps a descriptor of the slave itself, so that the line stays up between one
    // client process and the next (with none, the master sees a hang-up whenever no client holds it).
    explicit Responder(Speaks speaks, bool lasting = false);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    bool Running() const { return pid_ > 0; }
    // The slave's path.
    const std::string& Line() const { return line_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::string line_;
};

class PacedDrive {
public:
    enum class Endpoint { PseudoTerminal, Tcp };
    // qvt-sim --pace from the build, with the history filled.
    explicit PacedDrive(const std::string& program, Endpoint endpoint = Endpoint::PseudoTerminal);
    ~PacedDrive();
    PacedDrive(const PacedDrive&) = delete;
    PacedDrive& operator=(const PacedDrive&) = delete;

    bool Running() const { return pid_ > 0; }
    // The slave's path, or tcp://127.0.0.1:PORT.
    const std::string& Line() const { return line_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string line_;
};

// The Modbus check: CRC-16, polynomial 0xA001, low byte first on the line.
std::uint16_t ModbusCrc(const std::uint8_t* bytes, std::size_t count);

} // namespace bench
