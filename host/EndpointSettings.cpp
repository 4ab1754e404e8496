#include "host/EndpointSettings.h"

#include <algorithm>

namespace qvtdevice {

void EndpointSettings::Set(const std::string& name, const std::string& value) {
    const auto same = [&name](const auto& setting) { return setting.first == name; };
    const auto found = std::find_if(settings_.begin(), settings_.end(), same);
    if (found != settings_.end())
        found->second = value;
    else
        settings_.emplace_back(name, value);
}

bool EndpointSettings::Gives(const std::string& name) const {
    return std::any_of(settings_.begin(), settings_.end(),
                       [&name](const auto& setting) { return setting.first == name; });
}

std::string EndpointSettings::Where(const std::string& endpointText) {
    return endpointText.substr(0, endpointText.find(';'));
}

std::string EndpointSettings::AppliedTo(const std::string& endpointText) const {
    std::string text = Where(endpointText);
    // The mapping's own settings, but for those given here.
    for (std::size_t at = endpointText.find(';'); at != std::string::npos;) {
        const std::size_t next = endpointText.find(';', at + 1);
        const std::string setting =
            endpointText.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        at = next;
        if (Gives(setting.substr(0, setting.find('=')))) continue;
        text += ";" + setting;
    }
    for (const auto& [name, value] : settings_)
        text += ";" + name + "=" + value;
    return text;
}

} // namespace qvtdevice
