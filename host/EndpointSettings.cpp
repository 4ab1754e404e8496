#include "host/EndpointSettings.h"

namespace qvtdevice {

namespace {

constexpr char kThink[] = "think";
constexpr char kLateness[] = "lateness";

std::string NameOf(const std::string& setting) {
    return setting.substr(0, setting.find('='));
}

} // namespace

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
        const std::string name = NameOf(setting);
        if ((thinkMs_ && name == kThink) || (latenessMs_ && name == kLateness)) continue;
        text += ";" + setting;
    }
    if (thinkMs_) text += std::string(";") + kThink + "=" + std::to_string(*thinkMs_);
    if (latenessMs_) text += std::string(";") + kLateness + "=" + std::to_string(*latenessMs_);
    return text;
}

} // namespace qvtdevice
