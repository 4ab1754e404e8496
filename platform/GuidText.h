// The registry text form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case
// hexadecimal digits.
#pragma once

#include "platform/com.h"

#include <string>
#include <string_view>

namespace platform {

std::string GuidToText(REFGUID guid);
// Accepts exactly the registry form, with digits of either case; anything else fails and leaves guid as it
// was.
bool GuidFromText(std::string_view text, GUID& guid);

} // namespace platform
