// The texts the library reports for its outcome codes, read from the catalogue file "QVT.ERR" that lies
// beside the library: sections of entries, each entry a code and a text of at most 255 bytes in the ANSI
// code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CatalogueEntry {
    static constexpr std::size_t kTextLimit = 255;

    std::int32_t code = 0; // -1 for the entry written with "*"
    char text[256] = {};   // at most kTextLimit bytes; the bytes after the text are zero
};

class CatalogueSection {
public:
    explicit CatalogueSection(std::u16string name);

    const std::u16string& Name() const { return name_; }
    std::size_t EntryCount() const { return entries_.size(); }
    // Entries in the order in which each code first appeared; null outside 0 .. EntryCount() - 1.
    const CatalogueEntry* EntryAt(std::size_t index) const;

    // The first entry with this code, or null.
    CatalogueEntry* FindEntry(std::int32_t code);
    // Stores text (cut to 255 bytes; null is empty) under code. A code already present keeps its place and
    // takes the new text. 1, or 0 when memory runs out.
    int AddEntry(std::int32_t code, const char* text);

private:
    std::u16string name_;
    std::vector<std::unique_ptr<CatalogueEntry>> entries_;
};

class ErrorCatalogue {
public:
    // Replaces the content with that of the catalogue file at path (ANSI, fewer than 260 characters).
    // 1 when every line was taken in: an empty file, or one without any line ended by a carriage return,
    // loads as an empty catalogue. 0 when the file cannot be read (the catalogue stays empty) or at the
    // first line that is neither a section header nor an entry of two fields under a section (what came
    // before it stays).
    int Load(const char* path);
    void Clear();

    std::size_t SectionCount() const { return sections_.size(); }
    // Sections in the order in which their headers first appeared; null outside 0 .. SectionCount() - 1.
    const CatalogueSection* SectionAt(std::size_t index) const;

    // The first section whose name is exactly this (case and blanks count), or null.
    CatalogueSection* FindSection(const std::u16string& name);
    // Appends a new, empty section; null when memory runs out.
    CatalogueSection* AddSection(const std::u16string& name);

    // The text stored in section (ANSI) under code, or null. There is no fallback: another section is never
    // tried, and the "*" entry answers only for -1. The text stays valid until the catalogue is cleared,
    // loaded again or destroyed.
    const char* Lookup(const char* section, std::int32_t code);

private:
    bool TakeLine(const char* line, CatalogueSection*& current);

    std::vector<std::unique_ptr<CatalogueSection>> sections_;
};

// The path of the catalogue file: the folder of the library as its class registration records it, for
// the class identifier in registry form ("{...}"), followed by "QVT.ERR". When the registration cannot be
// read, or its path has no folder, the bare "QVT.ERR" (found in the current folder). Empty only when memory
// runs out.
std::string LocateCatalogue(const char* classIdText);
