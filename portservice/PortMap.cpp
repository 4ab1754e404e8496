#include "portservice/PortMap.h"

#include "platform/Environment.h"
#include "portservice/SystemLines.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace portservice {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string PortMap::LookUpSettings(std::string_view settings, int port) {
    const std::string name = "COM" + std::to_string(port);
    while (!settings.empty()) {
        const std::size_t end = settings.find('\n');
        const std::string_view line = Trim(settings.substr(0, end));
        settings = end == std::string_view::npos ? std::string_view() : settings.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (!SameNameIgnoringCase(Trim(line.substr(0, equals)), name)) continue;
        return std::string(Trim(line.substr(equals + 1)));
    }
    return {};
}

std::string PortMap::EndpointTextFor(int port) {
    const std::string variable = "QVT_PORT_COM" + std::to_string(port);
    if (auto mapped = platform::GetEnv(variable.c_str()); mapped && !mapped->empty()) return *mapped;
    if (auto file = platform::GetEnv("QVT_PORTS_FILE"); file && !file->empty()) {
        std::ifstream in(*file, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            std::string mapped = LookUpSettings(text.str(), port);
            if (!mapped.empty()) return mapped;
        }
    }
    return DefaultDeviceFor(port);
}

} // namespace portservice
