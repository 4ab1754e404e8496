// What a device line asks of the system beyond termios, behind a seam a test can see: the driver's ioctls
// for RS-485 direction control and low latency, and the folders where the system shows the adapter's
// latency timer. The port service uses the system's own; a test hands its double and a tree of its own.
#pragma once

#include "platform/SerialAdapter.h"
#include "portservice/Line.h"
#include "portservice/LineOptions.h"
#include "portservice/SystemLines.h"

#include <linux/serial.h>

#include <memory>
#include <string>

namespace portservice {

// The serial driver's ioctls that the line makes for its adapter. Each gives 0, or the errno of the refusal.
class SerialControl {
public:
    virtual ~SerialControl() = default;
    virtual int GetRs485(int fd, serial_rs485& config) = 0; // TIOCGRS485
    virtual int SetRs485(int fd, serial_rs485& config) = 0; // TIOCSRS485
    virtual int GetSerial(int fd, serial_struct& info) = 0; // TIOCGSERIAL
    virtual int SetSerial(int fd, serial_struct& info) = 0; // TIOCSSERIAL
};

// The system's own ioctls.
SerialControl& SystemSerialControl();

struct DeviceSystem {
    SerialControl& control;
    const platform::DeviceRoots& roots;
};

// OpenDeviceLine, with the ioctls and the folders of the given system.
std::unique_ptr<Line> OpenDeviceLineOn(const std::string& path, const LineOptions& options,
                                       OpenFailure& failure, std::string& why, const DeviceSystem& system);

} // namespace portservice
