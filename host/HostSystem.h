// What the library needs of the system it runs on, one implementation per system (posix/, win32/), picked
// by the build: the host's COM apartment, the serial ports of the machine, the system's own device of a
// COM number, why a device would not open, and the embedded virtual drive.
#pragma once

#include "qvtdevice/Drive.h"

#include <memory>
#include <string>
#include <vector>

namespace qvtdevice {

// The apartment that the object lives in: on Windows the thread joins a single-threaded apartment for the
// object's life; elsewhere there is nothing to do. False when the system refuses.
bool JoinApartment();
void LeaveApartment();

// Linux: the modules installed with this library entered in the user's registry file when the classes
// are not served yet (host/posix/FirstUseRegistration.h). Windows: regsvr32 registers them; always true.
bool EnsureRegistered(std::string& why);

// /dev/ttyS<n-1> on Linux, \\.\COM<n> on Windows: what the port service opens for COMn unmapped.
std::string SystemDeviceFor(int comNumber);

// False with why when the system could not list them.
bool ListSerialPorts(std::vector<SerialPort>& ports, std::string& why);

// After the line did not open: what the system can tell about the device (it does not exist, another
// process holds it); empty when it has nothing to say.
std::string ExplainDeviceFailure(const std::string& device);

// Where the virtual drive's program is: QVT_SIM_PROGRAM, beside the running program or this library as
// installed, the build tree's, or the bare name for PATH.
std::string SimProgramPath();

// The virtual drive as a child process on a pseudo-terminal, stopped when the object goes. Start gives
// the device path of its line, or false with why.
class EmbeddedDrive {
public:
    static std::unique_ptr<EmbeddedDrive> Make();
    virtual ~EmbeddedDrive() = default;
    virtual bool Start(const std::vector<std::string>& options, std::string& device, std::string& why) = 0;
    virtual void Stop() = 0;
};

} // namespace qvtdevice
