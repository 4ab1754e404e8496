#include "host/PortChoice.h"

#include "host/HostSystem.h"
#include "platform/Environment.h"

#include <cctype>
#include <fstream>

namespace qvtdevice {

namespace {

constexpr int kHighestObjectPort = 8; // Init names COM1 to COM8

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first line COMn=... of the ports file, as the port service reads it: blank lines and those that
// start with # or ; skipped, spaces around the name and the value ignored.
std::string PortsFileMapping(int com) {
    const auto file = platform::GetEnv("QVT_PORTS_FILE");
    if (!file || file->empty()) return {};
    std::ifstream in(*file, std::ios::binary);
    const std::string name = "COM" + std::to_string(com);
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !SameNameIgnoringCase(Trimmed(line.substr(0, equals)), name))
            continue;
        return Trimmed(line.substr(equals + 1));
    }
    return {};
}

// The endpoint text the port service finds for COMn, looked up as it looks: QVT_PORT_COMn, a line COMn=...
// of the file QVT_PORTS_FILE names, the system's own device.
std::string MappedEndpoint(int com) {
    if (auto mapped = platform::GetEnv(("QVT_PORT_COM" + std::to_string(com)).c_str());
        mapped && !mapped->empty())
        return *mapped;
    if (std::string mapped = PortsFileMapping(com); !mapped.empty()) return mapped;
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
    if (text.rfind("tcp://", 0) == 0 || text.rfind("rfc2217://", 0) == 0 ||
        text.find_first_of("/\\") != std::string::npos) {
        choice.kind = Kind::Endpoint;
        choice.endpoint = text;
        return true;
    }
    why = "'" + text + "' is not a port: give COMn, COM:n, a device path such as /dev/ttyUSB0, " +
          "tcp://host:port, rfc2217://host:port or sim";
    return false;
}

ResolvedLine ResolvedLine::Of(const PortChoice& choice, const EndpointSettings& settings) {
    ResolvedLine line;
    line.objectPort = choice.kind == PortChoice::Kind::Com && choice.com <= kHighestObjectPort
                          ? choice.com
                          : kHighestObjectPort;
    const std::string text =
        choice.kind == PortChoice::Kind::Com ? MappedEndpoint(choice.com) : choice.endpoint;
    line.endpointText = settings.AppliedTo(text);
    line.endpoint = EndpointSettings::Where(text);
    switch (choice.kind) {
    case PortChoice::Kind::Com:
        line.label = "COM" + std::to_string(choice.com) + " -> " + line.endpoint;
        break;
    case PortChoice::Kind::Endpoint:
        line.label = line.endpoint;
        break;
    case PortChoice::Kind::VirtualDrive:
        line.label = "sim -> " + line.endpoint;
        break;
    }
    return line;
}

} // namespace qvtdevice
