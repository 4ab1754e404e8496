// The settings of a line that the port service reads after the endpoint in its port map, each as
// ";name=value": "/dev/ttyUSB0;think=20;lateness=1500". A Drive writes only those its host gives; any
// other settings of the mapping stay as they are.
#pragma once

#include <optional>
#include <string>

namespace qvtdevice {

class EndpointSettings {
public:
    EndpointSettings() = default;
    EndpointSettings(std::optional<long long> thinkMs, std::optional<long long> latenessMs)
        : thinkMs_(thinkMs), latenessMs_(latenessMs) {}

    bool Empty() const { return !thinkMs_ && !latenessMs_; }
    // The endpoint text with these settings; a setting of the same name that it has already gives way.
    std::string AppliedTo(const std::string& endpointText) const;

    // The endpoint alone, without its settings: what the user is told and what the system is asked about.
    static std::string Where(const std::string& endpointText);

private:
    std::optional<long long> thinkMs_;
    std::optional<long long> latenessMs_;
};

} // namespace qvtdevice
