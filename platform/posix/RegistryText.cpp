#include "platform/posix/RegistryText.h"

#include "platform/Text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform::detail {

namespace {

constexpr std::string_view kFileHeader = "REGEDIT4";
constexpr std::string_view kClassesRootName = "HKEY_CLASSES_ROOT";
constexpr std::string_view kLocalMachineName = "HKEY_LOCAL_MACHINE";

// True when path names a key strictly below parent.
bool IsBelow(std::string_view path, std::string_view parent) {
    if (parent.empty()) return !path.empty();
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
           SameNameIgnoringCase(path.substr(0, parent.size()), parent);
}

bool IsOrIsBelow(std::string_view path, std::string_view key) {
    return SameNameIgnoringCase(path, key) || IsBelow(path, key);
}

std::string JoinPath(const std::string& parent, std::string_view child) {
    if (parent.empty()) return std::string(child);
    if (child.empty()) return parent;
    return parent + "\\" + std::string(child);
}

std::string_view HiveName(Hive hive) {
    return hive == Hive::ClassesRoot ? kClassesRootName : kLocalMachineName;
}

// Reads a quoted string starting at text[at] == '"'; on success at is just past the closing quote.
bool ReadQuoted(std::string_view text, std::size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    out.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            at = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            // Only these two are escapes; any other backslash stands for itself.
            if (next != '\\' && next != '"') out.push_back('\\');
            out.push_back(next);
        } else {
            out.push_back(c);
        }
    }
    return false;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == line.npos;
}

} // namespace

bool RegistryText::HasLineBreakOrZero(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

bool RegistryText::ValidKeyPath(std::string_view path) {
    if (path.empty()) return true;
    if (HasLineBreakOrZero(path) || path.front() == '\\' || path.back() == '\\') return false;
    return path.find("\\\\") == path.npos;
}

RegistryText::SectionLine RegistryText::ParseSectionLine(std::string_view line) {
    SectionLine parsed;
    parsed.raw = line;
    std::size_t at = 0;
    std::string name;
    if (!line.empty() && line[0] == '@') {
        at = 1;
    } else if (!ReadQuoted(line, at, name)) {
        return parsed;
    }
    if (at >= line.size() || line[at] != '=') return parsed;
    ++at;
    parsed.isValue = true;
    parsed.name = std::move(name);
    if (at < line.size() && line[at] == '"') {
        std::string data;
        std::size_t end = at;
        if (!ReadQuoted(line, end, data) || end != line.size()) {
            parsed.isValue = false; // a damaged string: keep the line, but it names no value
            parsed.name.clear();
            return parsed;
        }
        parsed.isString = true;
        parsed.data = std::move(data);
    }
    return parsed;
}

RegistryText::Section RegistryText::ParseSectionHeader(std::string_view line) {
    Section section;
    section.rawHeader = line;
    const std::string_view inner = line.substr(1, line.size() - 2);
    const std::size_t separator = inner.find('\\');
    const std::string_view hiveName = inner.substr(0, separator);
    const std::string_view path = separator == inner.npos ? std::string_view() : inner.substr(separator + 1);
    if (separator != inner.npos && path.empty()) return section;
    if (SameNameIgnoringCase(hiveName, kClassesRootName)) {
        section.hive = Hive::ClassesRoot;
    } else if (SameNameIgnoringCase(hiveName, kLocalMachineName)) {
        section.hive = Hive::LocalMachine;
    } else {
        return section;
    }
    if (!ValidKeyPath(path)) return section;
    section.known = true;
    section.path = path;
    return section;
}

RegistryText::Section* RegistryText::FindSection(Hive hive, std::string_view path) {
    return const_cast<Section*>(std::as_const(*this).FindSection(hive, path));
}

const RegistryText::Section* RegistryText::FindSection(Hive hive, std::string_view path) const {
    for (const auto& section : sections_) {
        if (section.known && section.hive == hive && SameNameIgnoringCase(section.path, path))
            return &section;
    }
    return nullptr;
}

RegistryText::SectionLine* RegistryText::FindValue(Section& section, std::string_view name) {
    return const_cast<SectionLine*>(FindValue(std::as_const(section), name));
}

const RegistryText::SectionLine* RegistryText::FindValue(const Section& section, std::string_view name) {
    for (const auto& line : section.lines) {
        if (line.isValue && SameNameIgnoringCase(line.name, name)) return &line;
    }
    return nullptr;
}

RegistryText RegistryText::Parse(std::string_view bytes) {
    RegistryText text;
    Section* current = nullptr;
    bool firstLine = true;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == bytes.npos ? std::string_view() : bytes.substr(end + 1);
        // Edited on Windows, perhaps converted twice: every carriage return before the line feed ends the
        // line, so no line read ever ends in one and the rewrite (bare line feeds) reads back the same.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool isFileHeader = firstLine && line == kFileHeader;
        firstLine = false;
        if (isFileHeader || IsBlank(line)) continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            Section header = ParseSectionHeader(line);
            // A key written twice is one key, as an import would make it.
            current = header.known ? text.FindSection(header.hive, header.path) : nullptr;
            if (current == nullptr) {
                text.sections_.push_back(std::move(header));
                current = &text.sections_.back();
            }
            continue;
        }
        if (current == nullptr) {
            text.preamble_.emplace_back(line);
            continue;
        }
        SectionLine parsed =
            current->known ? ParseSectionLine(line) : SectionLine{false, false, {}, {}, std::string(line)};
        SectionLine* earlier = parsed.isValue ? FindValue(*current, parsed.name) : nullptr;
        if (earlier != nullptr) {
            parsed.name = earlier->name; // the later line wins, the name keeps its first spelling
            *earlier = std::move(parsed);
        } else {
            current->lines.push_back(std::move(parsed));
        }
    }
    return text;
}

std::string RegistryText::Serialise() const {
    std::string out(kFileHeader);
    out += '\n';
    if (!preamble_.empty()) out += '\n';
    for (const auto& line : preamble_) {
        out += line;
        out += '\n';
    }
    for (const auto& section : sections_) {
        out += '\n';
        if (section.known) {
            out += '[';
            out += HiveName(section.hive);
            if (!section.path.empty()) {
                out += '\\';
                out += section.path;
            }
            out += ']';
        } else {
            out += section.rawHeader;
        }
        out += '\n';
        for (const auto& line : section.lines) {
            if (line.isString) {
                out += line.name.empty() ? std::string("@") : Quoted(line.name);
                out += '=';
                out += Quoted(line.data);
            } else {
                out += line.raw;
            }
            out += '\n';
        }
    }
    return out;
}

bool RegistryText::KeyExists(Hive hive, std::string_view path) const {
    return path.empty() || FindSection(hive, path) != nullptr;
}

bool RegistryText::ReadString(Hive hive, std::string_view path, std::string_view name, std::string& value,
                              std::size_t bufferBytes) const {
    const Section* section = FindSection(hive, path);
    const SectionLine* line = section == nullptr ? nullptr : FindValue(*section, name);
    if (line == nullptr || !line->isString || line->data.size() >= bufferBytes) return false;
    value = line->data;
    return true;
}

std::vector<std::string> RegistryText::SubKeyNames(Hive hive, std::string_view path) const {
    std::vector<std::string> names;
    if (!KeyExists(hive, path)) return names;
    const std::size_t skip = path.empty() ? 0 : path.size() + 1;
    for (const auto& section : sections_) {
        if (!section.known || section.hive != hive || !IsBelow(section.path, path)) continue;
        std::string child = section.path.substr(skip);
        if (child.find('\\') == std::string::npos) names.push_back(std::move(child));
    }
    return names;
}

std::vector<std::string> RegistryText::ValueNames(Hive hive, std::string_view path) const {
    std::vector<std::string> names;
    if (const Section* section = FindSection(hive, path)) {
        for (const auto& line : section->lines) {
            if (line.isValue) names.push_back(line.name);
        }
    }
    return names;
}

// Where a new key goes: after its parent and everything already below the parent, so a tree stays together.
std::size_t RegistryText::InsertionPoint(Hive hive, std::string_view parent) const {
    std::size_t point = sections_.size();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        if (section.known && section.hive == hive && IsOrIsBelow(section.path, parent)) point = i + 1;
    }
    return point;
}

RegistryChange RegistryText::CreateKey(Hive hive, const std::string& path) {
    if (!ValidKeyPath(path)) return RegistryChange::Failed;
    RegistryChange result = RegistryChange::Unchanged;
    std::string stored; // the path so far, in the spelling already in the text
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        const std::string wanted = JoinPath(stored, std::string_view(path).substr(start, end - start));
        if (const Section* existing = FindSection(hive, wanted)) {
            stored = existing->path;
        } else {
            Section section;
            section.known = true;
            section.hive = hive;
            section.path = wanted;
            const auto at = InsertionPoint(hive, stored);
            sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(at), std::move(section));
            stored = wanted;
            result = RegistryChange::Changed;
        }
        start = end + 1;
    }
    return result;
}

RegistryChange RegistryText::WriteString(Hive hive, std::string_view path, const std::string& name,
                                         const std::string& value) {
    if (HasLineBreakOrZero(name) || HasLineBreakOrZero(value)) return RegistryChange::Failed;
    Section* section = FindSection(hive, path);
    if (section == nullptr && path.empty()) {
        // The hive's own key always exists; its section appears with its first value.
        Section root;
        root.known = true;
        root.hive = hive;
        auto at = std::find_if(sections_.begin(), sections_.end(),
                               [&](const Section& other) { return other.known && other.hive == hive; });
        section = &*sections_.insert(at, std::move(root));
    }
    if (section == nullptr) return RegistryChange::Failed;
    SectionLine* line = FindValue(*section, name);
    if (line != nullptr && line->isString && line->data == value) return RegistryChange::Unchanged;
    if (line == nullptr) {
        section->lines.emplace_back();
        line = &section->lines.back();
        line->isValue = true;
        line->name = name;
    }
    line->isString = true;
    line->data = value;
    line->raw.clear();
    return RegistryChange::Changed;
}

RegistryChange RegistryText::DeleteValue(Hive hive, std::string_view path, std::string_view name) {
    Section* section = FindSection(hive, path);
    if (section == nullptr) return RegistryChange::Failed;
    for (auto line = section->lines.begin(); line != section->lines.end(); ++line) {
        if (line->isValue && SameNameIgnoringCase(line->name, name)) {
            section->lines.erase(line);
            return RegistryChange::Changed;
        }
    }
    return RegistryChange::Failed;
}

RegistryChange RegistryText::DeleteTree(Hive hive, std::string_view path) {
    if (path.empty() || FindSection(hive, path) == nullptr) return RegistryChange::Failed;
    std::erase_if(sections_, [&](const Section& section) {
        return section.known && section.hive == hive && IsOrIsBelow(section.path, path);
    });
    return RegistryChange::Changed;
}

} // namespace platform::detail
