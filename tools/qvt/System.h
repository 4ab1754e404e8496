// What qvt needs of the system it runs on, one implementation per system (posix/, win32/), picked by the
// build: the host's COM set-up, the serial ports of the machine, the system's own device of a COM number,
// why a device would not open, terminals, the embedded virtual drive and the qvt-sim program.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qvt {

// The apartment that the object lives in: on Windows the thread joins a single-threaded apartment for the
// object's life; elsewhere there is nothing to do. False when the system refuses.
bool StartHost();
void StopHost();

bool IsTerminal(int fd);

// The file --trace writes to when it names none.
std::string DefaultTraceFile();

// /dev/ttyS<n-1> on Linux, \\.\COM<n> on Windows: what the port service opens for COMn unmapped.
std::string SystemDeviceFor(int comNumber);

struct SerialPortInfo {
    std::string device;      // /dev/ttyUSB0, \\.\COM3
    std::string description; // the system's text for it, may be empty
    std::string transport;   // "usb", "native", "bluetooth", or empty when the system does not say
    int usbVendor = -1, usbProduct = -1;
    std::string maker, product, serial;
};
// False with why when the system could not list them.
bool ListSerialPorts(std::vector<SerialPortInfo>& ports, std::string& why);

// After the line did not open: what the system can tell about the device (it does not exist, another
// process holds it); empty when it has nothing to say.
std::string ExplainDeviceFailure(const std::string& device);

// The virtual drive as a child process on a pseudo-terminal, stopped when the object goes. Start gives
// the device path of its line, or false with why.
class EmbeddedDrive {
public:
    static std::unique_ptr<EmbeddedDrive> Make();
    virtual ~EmbeddedDrive() = default;
    virtual bool Start(const std::vector<std::string>& options, std::string& device, std::string& why) = 0;
    virtual void Stop() = 0;
};

// Runs qvt-sim in the place of this process with the arguments; returns its exit status, or 1 with a
// message on stderr when it cannot be started.
int RunSimProgram(const std::vector<std::string>& arguments);

} // namespace qvt
