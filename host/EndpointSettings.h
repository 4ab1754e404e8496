// The settings of a line that the port service reads after the endpoint in its port map, each as
// ";name=value": "/dev/ttyUSB0;think=20;lateness=1500;echo=on". A Drive writes only those its host gives;
// any other settings of the mapping stay as they are.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvtdevice {

class EndpointSettings {
public:
    // Gives the setting name this value; a later Set of the same name replaces it.
    void Set(const std::string& name, const std::string& value);

    bool Empty() const { return settings_.empty(); }
    // The endpoint text with these settings; a setting of the same name that it has already gives way.
    std::string AppliedTo(const std::string& endpointText) const;

    // The endpoint alone, without its settings: what the user is told and what the system is asked about.
    static std::string Where(const std::string& endpointText);

private:
    bool Gives(const std::string& name) const;

    std::vector<std::pair<std::string, std::string>> settings_;
};

} // namespace qvtdevice
