#include "catalogue/ErrorCatalogue.h"

#include "catalogue/LineFile.h"
#include "catalogue/SplitFields.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The code field: "*" is -1; otherwise the leading decimal number, read the way atol reads it (blanks
// skipped, one sign, digits up to the first non-digit, none gives 0), but wrapping to 32 bits instead of
// overflowing.
std::int32_t CodeOf(const std::string& field) {
    if (field[0] == '*') return -1;
    std::size_t at = 0;
    while (at < field.size() && IsBlank(field[at]))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    std::uint32_t value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
        value = value * 10u + static_cast<std::uint32_t>(field[at] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

// The text field: what follows an opening double quote, less a closing one; no opening quote, no text.
// The result is cut to the entry's limit and zero-terminated in out.
void TextOf(const std::string& field, char (&out)[CatalogueEntry::kTextLimit + 1]) {
    std::size_t length = 0;
    if (field[0] == '"') {
        length = field.size() - 1;
        if (field.size() >= 2 && field.back() == '"') --length;
    }
    length = std::min(length, CatalogueEntry::kTextLimit);
    if (length > 0) std::memcpy(out, field.data() + 1, length);
    out[length] = '\0';
}

} // namespace

CatalogueSection::CatalogueSection(std::u16string name) : name_(std::move(name)) {}

const CatalogueEntry* CatalogueSection::EntryAt(std::size_t index) const {
    return index < entries_.size() ? entries_[index].get() : nullptr;
}

CatalogueEntry* CatalogueSection::FindEntry(std::int32_t code) {
    for (auto& entry : entries_) {
        if (entry->code == code) return entry.get();
    }
    return nullptr;
}

int CatalogueSection::AddEntry(std::int32_t code, const char* text) {
    CatalogueEntry* entry = FindEntry(code);
    if (entry == nullptr) {
        try {
            entries_.push_back(std::make_unique<CatalogueEntry>());
        } catch (const std::bad_alloc&) {
            return 0;
        }
        entry = entries_.back().get();
    }
    entry->code = code;
    std::memset(entry->text, 0, sizeof entry->text);
    for (std::size_t at = 0; text != nullptr && at < CatalogueEntry::kTextLimit && text[at] != '\0'; ++at) {
        entry->text[at] = text[at];
    }
    return 1;
}

const CatalogueSection* ErrorCatalogue::SectionAt(std::size_t index) const {
    return index < sections_.size() ? sections_[index].get() : nullptr;
}

void ErrorCatalogue::Clear() {
    sections_.clear();
}

CatalogueSection* ErrorCatalogue::FindSection(const std::u16string& name) {
    for (auto& section : sections_) {
        if (section->Name() == name) return section.get();
    }
    return nullptr;
}

CatalogueSection* ErrorCatalogue::AddSection(const std::u16string& name) {
    try {
        sections_.push_back(std::make_unique<CatalogueSection>(name));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return sections_.back().get();
}

int ErrorCatalogue::Load(const char* path) {
    Clear();
    LineFile reader;
    if (reader.Open(path) == 0) return 0;
    CatalogueSection* current = nullptr;
    for (std::size_t index = 0; index < reader.LineCount(); ++index) {
        if (!TakeLine(reader.GetLine(index), current)) return 0;
    }
    return 1;
}

// Takes one line into the catalogue; false when the line stops the load.
bool ErrorCatalogue::TakeLine(const char* line, CatalogueSection*& current) {
    const std::size_t length = std::strlen(line); // never 0: the reader drops empty lines
    if (line[0] == '[') {
        if (line[length - 1] != ']') return false;
        try {
            const std::u16string name = platform::AnsiToWide(std::string_view(line + 1, length - 2));
            CatalogueSection* section = FindSection(name);
            if (section == nullptr) section = AddSection(name);
            if (section != nullptr) current = section;
        } catch (const std::bad_alloc&) {
            // Like a section that could not be added: the entries that follow join the current one.
        }
        return true;
    }
    if (current == nullptr) return false;
    std::vector<std::string> fields;
    SplitFields(line, ",", fields); // no fields at all when memory runs out, which stops the load
    if (fields.size() != 2) return false;
    char text[CatalogueEntry::kTextLimit + 1];
    TextOf(fields[1], text);
    current->AddEntry(CodeOf(fields[0]), text);
    return true;
}

const char* ErrorCatalogue::Lookup(const char* section, std::int32_t code) {
    if (section == nullptr) return nullptr;
    try {
        CatalogueSection* found = FindSection(platform::AnsiToWide(section));
        const CatalogueEntry* entry = found == nullptr ? nullptr : found->FindEntry(code);
        return entry == nullptr ? nullptr : entry->text;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
