// The registry file's text, in the form of registry exports, held in memory: parsed from bytes, asked and
// changed key by key, written back to bytes. No file is touched here; RegistryStore reads and replaces the
// file.
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\Key\Sub]
//   @="default value"
//   "Name"="C:\\Folder\\say \"hi\""
//
// A file edited by hand may hold lines this code does not understand (other hives, other value types,
// stray text). They are kept, in place, when the text is written again, so a rewrite never loses what was
// there; a value of another type is listed among the key's values but does not read as a string. Key and
// value names compare without case and keep the spelling they were first written with.
#pragma once

#include "platform/Registry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// What a change did to the text: Failed leaves it as it was.
enum class RegistryChange { Failed, Unchanged, Changed };

class RegistryText {
public:
    static RegistryText Parse(std::string_view bytes);
    std::string Serialise() const;

    // "" is the hive's own key; otherwise non-empty names joined by single backslashes.
    static bool ValidKeyPath(std::string_view path);
    // What no name or string value may hold: the file has one line per value.
    static bool HasLineBreakOrZero(std::string_view text);

    // The hive's own key always exists.
    bool KeyExists(Hive hive, std::string_view path) const;
    // Fails when the value is missing, is not a string, or needs more than bufferBytes with a terminating
    // zero, as the system call does.
    bool ReadString(Hive hive, std::string_view path, std::string_view name, std::string& value,
                    std::size_t bufferBytes) const;
    // The names of the keys one level below path, and of path's values, as first written.
    std::vector<std::string> SubKeyNames(Hive hive, std::string_view path) const;
    std::vector<std::string> ValueNames(Hive hive, std::string_view path) const;

    // Creates the key and any missing parent; Unchanged when it was there.
    RegistryChange CreateKey(Hive hive, const std::string& path);
    // Failed when the key is missing (but for the hive's own) or name or value holds a line break or zero.
    RegistryChange WriteString(Hive hive, std::string_view path, const std::string& name,
                               const std::string& value);
    // Failed when there is no such key or value.
    RegistryChange DeleteValue(Hive hive, std::string_view path, std::string_view name);
    // Removes the key and everything below it; Failed when there is no such key. The hive's own key is
    // never removed.
    RegistryChange DeleteTree(Hive hive, std::string_view path);

private:
    // One line inside a section: a value this code understands, or a line kept exactly as it was read.
    struct SectionLine {
        bool isValue = false;  // a name and '=' were recognised
        bool isString = false; // ... and the data is a quoted string
        std::string name;      // values: as first written
        std::string data;      // string values: unescaped
        std::string raw;       // everything else: the line as read
    };

    struct Section {
        bool known = false; // a key of one of our hives; otherwise kept as read and never addressed
        Hive hive = Hive::ClassesRoot;
        std::string path; // known sections: key names as first written, "" for the hive's own key
        std::string rawHeader;
        std::vector<SectionLine> lines;
    };

    static SectionLine ParseSectionLine(std::string_view line);
    static Section ParseSectionHeader(std::string_view line);
    static SectionLine* FindValue(Section& section, std::string_view name);
    static const SectionLine* FindValue(const Section& section, std::string_view name);
    Section* FindSection(Hive hive, std::string_view path);
    const Section* FindSection(Hive hive, std::string_view path) const;
    std::size_t InsertionPoint(Hive hive, std::string_view parent) const;

    std::vector<std::string> preamble_; // lines before the first section other than the header
    std::vector<Section> sections_;
};

} // namespace platform::detail
