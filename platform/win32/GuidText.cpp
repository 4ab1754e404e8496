#include "platform/GuidText.h"

namespace platform {

std::string GuidToText(REFGUID guid) {
    OLECHAR wide[39];
    const int length = ::StringFromGUID2(guid, wide, 39);
    std::string text;
    // The text is plain ASCII.
    for (int i = 0; i + 1 < length; ++i)
        text.push_back(static_cast<char>(wide[i]));
    return text;
}

bool GuidFromText(std::string_view text, GUID& guid) {
    // IIDFromString takes the braced form only and, unlike CLSIDFromString, never looks up a ProgID.
    if (text.size() != 38) return false;
    OLECHAR wide[39];
    for (std::size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    wide[38] = 0;
    GUID parsed{};
    if (FAILED(::IIDFromString(wide, &parsed))) return false;
    guid = parsed;
    return true;
}

} // namespace platform
