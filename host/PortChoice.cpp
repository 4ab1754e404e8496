#include "host/PortChoice.h"

#include "host/HostSystem.h"
#include "platform/Environment.h"

#include <cctype>

namespace qvtdevice {

namespace {

constexpr int kHighestObjectPort = 8; // Init names COM1 to COM8

std::string MapVariable(int com) {
    return "QVT_PORT_COM" + std::to_string(com);
}

std::string MappedEndpoint(int com) {
    if (auto mapped = platform::GetEnv(MapVariable(com).c_str()); mapped && !mapped->empty()) return *mapped;
    return SystemDeviceFor(com);
}

bool ParseComNumber(const std::string& text, int& com) {
    if (text.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return false;
    std::size_t at = 3;
    if (text[at] == ':') ++at;
    if (at >= text.size() || text.size() - at > 3) return false;
    int number = 0;
    for (; at < text.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        number = number * 10 + (text[at] - '0');
    }
    if (number < 1 || number > 255) return false;
    com = number;
    return true;
}

} // namespace

bool PortChoice::Parse(const std::string& text, PortChoice& choice, std::string& why) {
    choice = PortChoice();
    if (text == "sim") {
        choice.kind = Kind::VirtualDrive;
        return true;
    }
    if (ParseComNumber(text, choice.com)) {
        choice.kind = Kind::Com;
        return true;
    }
    if (text.rfind("tcp://", 0) == 0 || text.find_first_of("/\\") != std::string::npos) {
        choice.kind = Kind::Endpoint;
        choice.endpoint = text;
        return true;
    }
    why = "'" + text + "' is not a port: give COMn, COM:n, a device path such as /dev/ttyUSB0, " +
          "tcp://host:port or sim";
    return false;
}

std::mutex& PortMapLock() {
    static std::mutex lock;
    return lock;
}

PortMapping::~PortMapping() {
    if (mapped_ == 0) return;
    platform::SetEnv(MapVariable(mapped_).c_str(), nullptr);
}

bool PortMapping::Map(const PortChoice& choice, std::string& lineText, std::string& label,
                      std::string& endpoint, std::string& why) {
    if (choice.kind == PortChoice::Kind::Com && choice.com <= kHighestObjectPort) {
        endpoint = MappedEndpoint(choice.com);
        lineText = "COM:" + std::to_string(choice.com);
        label = "COM" + std::to_string(choice.com) + " -> " + endpoint;
        return true;
    }
    endpoint = choice.kind == PortChoice::Kind::Com ? MappedEndpoint(choice.com) : choice.endpoint;
    // The highest number that nothing maps yet: the user's own mappings of the others stay as they are.
    for (int com = kHighestObjectPort; com >= 1; --com) {
        const std::string variable = MapVariable(com);
        if (auto mapped = platform::GetEnv(variable.c_str()); mapped && !mapped->empty()) continue;
        if (!platform::SetEnv(variable.c_str(), endpoint.c_str())) break;
        mapped_ = com;
        lineText = "COM:" + std::to_string(com);
        label = "COM" + std::to_string(com) + " -> " + endpoint;
        return true;
    }
    why = "no COM number from 1 to 8 is free to map " + endpoint + " to (QVT_PORT_COM1 to 8 are all set)";
    return false;
}

} // namespace qvtdevice
