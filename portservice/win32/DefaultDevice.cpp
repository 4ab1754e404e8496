#include "portservice/SystemLines.h"

namespace portservice {

// The device namespace prefix makes COM10 and above reachable, and works as well for COM1 to COM9.
std::string DefaultDeviceFor(int port) {
    return "\\\\.\\COM" + std::to_string(port);
}

} // namespace portservice
