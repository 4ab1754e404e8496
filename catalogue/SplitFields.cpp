#include "catalogue/SplitFields.h"

#include <cstring>
#include <new>

void SplitFields(const char* text, const char* delimiters, std::vector<std::string>& fields) {
    fields.clear();
    if (text == nullptr) return;
    if (delimiters == nullptr) delimiters = "";
    try {
        const char* at = text;
        while (*at != '\0') {
            const std::size_t gap = std::strspn(at, delimiters);
            at += gap;
            if (*at == '\0') break;
            const std::size_t length = std::strcspn(at, delimiters);
            fields.emplace_back(at, length);
            at += length;
        }
    } catch (const std::bad_alloc&) {
        fields.clear();
    }
}
