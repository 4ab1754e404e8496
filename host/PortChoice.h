// Which line a Drive opens. The object opens COM1 to COM8 only, so anything else (COM9 and above, a device
// path, tcp://host:port, the embedded virtual drive) is put behind a free one of those numbers through the
// port service's map: the environment variable QVT_PORT_COMn, set in this process alone. Settings of the
// line for the port service go the same way, after the endpoint; for COM1 to COM8 the number's own
// mapping carries them meanwhile.
#pragma once

#include "host/EndpointSettings.h"

#include <mutex>
#include <optional>
#include <string>

namespace qvtdevice {

struct PortChoice {
    enum class Kind { Com, Endpoint, VirtualDrive };
    Kind kind = Kind::Com;
    int com = 0;          // Kind::Com: the number given
    std::string endpoint; // Kind::Endpoint: the device path or tcp:// text

    // COMn, COM:n, a device path (anything with a slash or a backslash), tcp://host:port or sim. False with
    // why for anything else.
    static bool Parse(const std::string& text, PortChoice& choice, std::string& why);
};

// The process's map is shared by every Drive: whoever changes it, or opens a line through it, holds this
// lock, so that no thread reads the environment while another writes it.
std::mutex& PortMapLock();

// A COM number put behind an endpoint for as long as the object opens its line, given back (to what it
// mapped before) when it goes. It lives within a hold of PortMapLock().
class PortMapping {
public:
    PortMapping() = default;
    ~PortMapping();
    PortMapping(const PortMapping&) = delete;
    PortMapping& operator=(const PortMapping&) = delete;

    // The line text for Init and what the user is told the line is ("COM8 -> /dev/ttyUSB0"); endpoint
    // receives where the port service will look, without the settings. False with why when no COM number
    // is free to map. The caller holds PortMapLock().
    bool Map(const PortChoice& choice, const EndpointSettings& settings, std::string& lineText,
             std::string& label, std::string& endpoint, std::string& why);

private:
    bool Put(int com, const std::string& text);

    int mapped_ = 0;                      // the number this object set, 0 for none
    std::optional<std::string> previous_; // what that number mapped before
};

} // namespace qvtdevice
