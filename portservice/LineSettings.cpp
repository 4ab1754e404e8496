#include "portservice/LineSettings.h"

namespace portservice {

bool SettingsAcceptable(const SettingsReadBack& kept, bool pseudoTerminal) {
    return kept.rate9600 && kept.eightDataBits && kept.oneStopBit && kept.rawNoFlowControl &&
           (kept.evenParity || pseudoTerminal);
}

bool IsPseudoTerminalSlavePath(std::string_view unixPath) {
    constexpr std::string_view kFolder = "/dev/pts/";
    if (unixPath.size() <= kFolder.size() || unixPath.substr(0, kFolder.size()) != kFolder) return false;
    for (const char c : unixPath.substr(kFolder.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace portservice
