#include "module/ClassScript.h"

// Generated from QvtDevice.rgs by the build.
#include "QvtClassScriptText.h"

std::string_view ClassScript() {
    return kQvtClassScriptText;
}
