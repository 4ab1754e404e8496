// The registry on Linux: one text file in the form of registry exports.
//
//   REGEDIT4
//
//   [HKEY_CLASSES_ROOT\Key\Sub]
//   @="default value"
//   "Name"="C:\\Folder\\say \"hi\""
//
// Readers parse the file afresh on every read and take no lock: a writer replaces the file by rename, so a
// reader sees either the old file or the new one. Writers serialise on an flock of "<file>.lock", read the
// file afresh under it, and write the new text to "<file>.tmp" before renaming it over the file; the
// temporary name is only ever used under the lock, so one left behind by a crash is simply overwritten.
// A transaction holds the lock and the file's text from its start to its commit, so that the changes of a
// whole registration are one read and one rename however many keys and values they touch.
//
// Class creation reads the file through ReadTrustedString, which checks the owner and mode of the file it
// opened before it believes a module path written there.
//
// A file edited by hand may hold lines this code does not understand (other hives, other value types,
// stray text). They are kept, in place, whenever the file is rewritten, so a write never loses what was
// there; a value of another type is listed among the key's values but does not read as a string.
#include "platform/Registry.h"
#include "platform/posix/ThreadSlot.h"

#include "platform/Environment.h"
#include "platform/Text.h"
#include "platform/posix/FileTrust.h"
#include "platform/posix/RegistryFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kFileHeader = "REGEDIT4";
constexpr std::string_view kClassesRootName = "HKEY_CLASSES_ROOT";
constexpr std::string_view kLocalMachineName = "HKEY_LOCAL_MACHINE";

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

struct RegistryText {
    std::vector<std::string> preamble; // lines before the first section other than the header
    std::vector<Section> sections;
};

bool HasLineBreakOrZero(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

// "" is the hive's own key; otherwise non-empty names joined by single backslashes.
bool ValidKeyPath(std::string_view path) {
    if (path.empty()) return true;
    if (HasLineBreakOrZero(path) || path.front() == '\\' || path.back() == '\\') return false;
    return path.find("\\\\") == path.npos;
}

// True when path names a key strictly below parent.
bool IsBelow(std::string_view path, std::string_view parent) {
    if (parent.empty()) return !path.empty();
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
           SameNameIgnoringCase(path.substr(0, parent.size()), parent);
}

std::string JoinPath(const std::string& parent, const std::string& child) {
    if (parent.empty()) return child;
    if (child.empty()) return parent;
    return parent + "\\" + child;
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

SectionLine ParseSectionLine(std::string_view line) {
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

Section ParseSectionHeader(std::string_view line) {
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

Section* FindSection(RegistryText& text, Hive hive, std::string_view path) {
    for (auto& section : text.sections) {
        if (section.known && section.hive == hive && SameNameIgnoringCase(section.path, path))
            return &section;
    }
    return nullptr;
}

SectionLine* FindValue(Section& section, std::string_view name) {
    for (auto& line : section.lines) {
        if (line.isValue && SameNameIgnoringCase(line.name, name)) return &line;
    }
    return nullptr;
}

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == line.npos;
}

RegistryText Parse(std::string_view bytes) {
    RegistryText text;
    Section* current = nullptr;
    bool firstLine = true;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == bytes.npos ? std::string_view() : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1); // edited on Windows
        const bool isFileHeader = firstLine && line == kFileHeader;
        firstLine = false;
        if (isFileHeader || IsBlank(line)) continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            Section header = ParseSectionHeader(line);
            // A key written twice is one key, as an import would make it.
            current = header.known ? FindSection(text, header.hive, header.path) : nullptr;
            if (current == nullptr) {
                text.sections.push_back(std::move(header));
                current = &text.sections.back();
            }
            continue;
        }
        if (current == nullptr) {
            text.preamble.emplace_back(line);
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

std::string Serialise(const RegistryText& text) {
    std::string out(kFileHeader);
    out += '\n';
    if (!text.preamble.empty()) out += '\n';
    for (const auto& line : text.preamble) {
        out += line;
        out += '\n';
    }
    for (const auto& section : text.sections) {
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

std::optional<std::string> RegistryFilePath() {
    if (auto path = GetEnv("QVT_REGISTRY"); path && !path->empty()) return path;
    if (auto config = GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/') {
        return *config + "/qvtdevice/registry.reg";
    }
    if (auto home = GetEnv("HOME"); home && !home->empty()) return *home + "/.config/qvtdevice/registry.reg";
    return std::nullopt;
}

enum class ReadResult { Read, Missing, Failed };

bool ReadAll(int fd, std::string& bytes) {
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

ReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    const bool read = ReadAll(fd, bytes);
    ::close(fd);
    return read ? ReadResult::Read : ReadResult::Failed;
}

// The registry file as a transaction holds it: locked, read, and changed in memory until it is written.
struct OpenTransaction {
    OpenTransaction() = default;
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;
    ~OpenTransaction() {
        if (lock >= 0) ::close(lock); // releases the lock
    }

    int lock = -1;
    bool usable = false; // locked and read: the thread's changes go to text
    bool changed = false;
    std::string path;
    std::string folder;
    RegistryText text;
};

// The transaction this thread has open, if any.
ThreadSlot<OpenTransaction> openTransactionSlot;

// What readers see: a missing or unreadable file is an empty registry.
RegistryText LoadForReading() {
    if (OpenTransaction* open = openTransactionSlot.Get(); open != nullptr && open->usable) return open->text;
    std::string bytes;
    const auto path = RegistryFilePath();
    if (!path || ReadWholeFile(*path, bytes) != ReadResult::Read) return {};
    return Parse(bytes);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool ReplaceFile(const std::string& path, const std::string& folder, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncFolder(folder);
}

enum class Change { Failed, Unchanged, Changed };

// Takes the writers' lock of the registry file at path, making its folder first; -1 when that fails.
int LockRegistry(const std::string& path, std::string& folder) {
    folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return -1;
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) return lock;
    ::close(lock);
    return -1;
}

// Applies one change to the thread's open transaction, or else to the registry file under the writers' lock.
bool ChangeRegistry(const std::function<Change(RegistryText&)>& change) {
    if (OpenTransaction* open = openTransactionSlot.Get()) {
        if (!open->usable) return false;
        Change result = Change::Failed;
        try {
            result = change(open->text);
        } catch (...) {
            open->usable = false; // the text may be half changed: it is never written
            throw;
        }
        if (result == Change::Changed) open->changed = true;
        return result != Change::Failed;
    }

    const auto path = RegistryFilePath();
    if (!path) return false;
    std::string folder;
    const int lock = LockRegistry(*path, folder);
    if (lock < 0) return false;

    bool done = false;
    try {
        std::string bytes;
        // A file that exists but cannot be read is never overwritten.
        if (ReadWholeFile(*path, bytes) != ReadResult::Failed) {
            RegistryText text = Parse(bytes);
            switch (change(text)) {
            case Change::Failed:
                break;
            case Change::Unchanged:
                done = true;
                break;
            case Change::Changed:
                done = ReplaceFile(*path, folder, Serialise(text));
                break;
            }
        }
    } catch (...) {
        ::close(lock); // a lock left held would stop every later writer of this process
        throw;
    }
    ::close(lock); // releases the lock
    return done;
}

// Where a new key goes: after its parent and everything already below the parent, so a tree stays together.
std::size_t InsertionPoint(const RegistryText& text, Hive hive, std::string_view parent) {
    std::size_t point = text.sections.size();
    for (std::size_t i = 0; i < text.sections.size(); ++i) {
        const Section& section = text.sections[i];
        if (section.known && section.hive == hive &&
            (SameNameIgnoringCase(section.path, parent) || IsBelow(section.path, parent))) {
            point = i + 1;
        }
    }
    return point;
}

bool KeyExists(RegistryText& text, Hive hive, std::string_view path) {
    return path.empty() || FindSection(text, hive, path) != nullptr;
}

template <typename Action>
auto NothingThrown(Action action, decltype(action()) fallback) noexcept -> decltype(action()) {
    try {
        return action();
    } catch (...) {
        return fallback;
    }
}

} // namespace

RegistryKey::~RegistryKey() {
    Close();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept {
    *this = std::move(other);
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        hive_ = other.hive_;
        path_ = std::move(other.path_);
        open_ = other.open_;
        writable_ = other.writable_;
        other.Close();
    }
    return *this;
}

bool RegistryKey::Open(Hive hive, const std::string& path, bool writable) {
    return NothingThrown(
        [&] {
            Close();
            if (!ValidKeyPath(path)) return false;
            RegistryText text = LoadForReading();
            if (!KeyExists(text, hive, path)) return false;
            hive_ = hive;
            path_ = path;
            open_ = true;
            writable_ = writable;
            return true;
        },
        false);
}

bool RegistryKey::Open(const RegistryKey& parent, const std::string& subPath, bool writable) {
    if (!parent.open_) return false;
    return NothingThrown([&] { return Open(parent.hive_, JoinPath(parent.path_, subPath), writable); },
                         false);
}

bool RegistryKey::Create(Hive hive, const std::string& path) {
    return NothingThrown(
        [&] {
            Close();
            if (!ValidKeyPath(path)) return false;
            const bool created = ChangeRegistry([&](RegistryText& text) {
                Change result = Change::Unchanged;
                std::string stored; // the path so far, in the spelling already in the file
                std::size_t start = 0;
                while (start < path.size()) {
                    const std::size_t end = std::min(path.find('\\', start), path.size());
                    const std::string wanted = JoinPath(stored, path.substr(start, end - start));
                    if (const Section* existing = FindSection(text, hive, wanted)) {
                        stored = existing->path;
                    } else {
                        Section section;
                        section.known = true;
                        section.hive = hive;
                        section.path = wanted;
                        const auto at = InsertionPoint(text, hive, stored);
                        text.sections.insert(text.sections.begin() + static_cast<std::ptrdiff_t>(at),
                                             std::move(section));
                        stored = wanted;
                        result = Change::Changed;
                    }
                    start = end + 1;
                }
                return result;
            });
            if (!created) return false;
            hive_ = hive;
            path_ = path;
            open_ = true;
            writable_ = true;
            return true;
        },
        false);
}

bool RegistryKey::IsOpen() const {
    return open_;
}

void RegistryKey::Close() {
    open_ = false;
    writable_ = false;
    path_.clear();
}

bool RegistryKey::ReadString(const std::string& name, std::string& value, std::size_t bufferBytes) const {
    if (!open_) return false;
    return NothingThrown(
        [&] {
            RegistryText text = LoadForReading();
            Section* section = FindSection(text, hive_, path_);
            const SectionLine* line = section == nullptr ? nullptr : FindValue(*section, name);
            // Like the system call: the text and its terminating zero must fit the caller's buffer.
            if (line == nullptr || !line->isString || line->data.size() >= bufferBytes) return false;
            value = line->data;
            return true;
        },
        false);
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value) {
    if (!open_ || !writable_ || HasLineBreakOrZero(name) || HasLineBreakOrZero(value)) return false;
    return NothingThrown(
        [&] {
            return ChangeRegistry([&](RegistryText& text) {
                Section* section = FindSection(text, hive_, path_);
                if (section == nullptr && path_.empty()) {
                    // The hive's own key always exists; its section appears with its first value.
                    Section root;
                    root.known = true;
                    root.hive = hive_;
                    auto at =
                        std::find_if(text.sections.begin(), text.sections.end(), [&](const Section& other) {
                            return other.known && other.hive == hive_;
                        });
                    section = &*text.sections.insert(at, std::move(root));
                }
                if (section == nullptr) return Change::Failed; // deleted since it was opened
                SectionLine* line = FindValue(*section, name);
                if (line != nullptr && line->isString && line->data == value) return Change::Unchanged;
                if (line == nullptr) {
                    section->lines.emplace_back();
                    line = &section->lines.back();
                    line->isValue = true;
                    line->name = name;
                }
                line->isString = true;
                line->data = value;
                line->raw.clear();
                return Change::Changed;
            });
        },
        false);
}

bool RegistryKey::DeleteValue(const std::string& name) {
    if (!open_ || !writable_) return false;
    return NothingThrown(
        [&] {
            return ChangeRegistry([&](RegistryText& text) {
                Section* section = FindSection(text, hive_, path_);
                if (section == nullptr) return Change::Failed;
                for (auto line = section->lines.begin(); line != section->lines.end(); ++line) {
                    if (line->isValue && SameNameIgnoringCase(line->name, name)) {
                        section->lines.erase(line);
                        return Change::Changed;
                    }
                }
                return Change::Failed;
            });
        },
        false);
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    if (!open_) return {};
    return NothingThrown(
        [&] {
            std::vector<std::string> names;
            RegistryText text = LoadForReading();
            if (!KeyExists(text, hive_, path_)) return names;
            const std::size_t skip = path_.empty() ? 0 : path_.size() + 1;
            for (const auto& section : text.sections) {
                if (!section.known || section.hive != hive_ || !IsBelow(section.path, path_)) continue;
                const std::string child = section.path.substr(skip);
                if (child.find('\\') == std::string::npos) names.push_back(child);
            }
            return names;
        },
        std::vector<std::string>());
}

std::vector<std::string> RegistryKey::ValueNames() const {
    if (!open_) return {};
    return NothingThrown(
        [&] {
            std::vector<std::string> names;
            RegistryText text = LoadForReading();
            if (Section* section = FindSection(text, hive_, path_)) {
                for (const auto& line : section->lines) {
                    if (line.isValue) names.push_back(line.name);
                }
            }
            return names;
        },
        std::vector<std::string>());
}

bool RegistryKey::DeleteTree(Hive hive, const std::string& path) {
    // The hive's own key is never removed.
    if (path.empty() || !ValidKeyPath(path)) return false;
    return NothingThrown(
        [&] {
            return ChangeRegistry([&](RegistryText& text) {
                if (FindSection(text, hive, path) == nullptr) return Change::Failed;
                std::erase_if(text.sections, [&](const Section& section) {
                    return section.known && section.hive == hive &&
                           (SameNameIgnoringCase(section.path, path) || IsBelow(section.path, path));
                });
                return Change::Changed;
            });
        },
        false);
}

struct RegistryTransaction::State : OpenTransaction {};

RegistryTransaction::RegistryTransaction() {
    if (openTransactionSlot.Get() != nullptr) return; // joins the one already open
    try {
        auto state = std::make_unique<State>();
        if (const auto path = RegistryFilePath()) {
            state->path = *path;
            state->lock = LockRegistry(state->path, state->folder);
            std::string bytes;
            if (state->lock >= 0 && ReadWholeFile(state->path, bytes) != ReadResult::Failed) {
                state->text = Parse(bytes);
                state->usable = true;
            }
        }
        state_ = std::move(state);
        openTransactionSlot.Set(state_.get());
    } catch (...) {
        state_.reset(); // out of memory: the thread's changes are written one by one, and Commit fails
    }
}

RegistryTransaction::~RegistryTransaction() {
    if (state_ != nullptr && openTransactionSlot.Get() == state_.get()) openTransactionSlot.Set(nullptr);
}

bool RegistryTransaction::Commit() {
    if (state_ == nullptr) {
        const OpenTransaction* open = openTransactionSlot.Get();
        return open != nullptr && open->usable;
    }
    const bool done =
        state_->usable &&
        (!state_->changed ||
         NothingThrown([&] { return ReplaceFile(state_->path, state_->folder, Serialise(state_->text)); },
                       false));
    if (openTransactionSlot.Get() == state_.get()) openTransactionSlot.Set(nullptr);
    state_.reset();
    return done;
}

namespace detail {

TrustedRead ReadTrustedString(Hive hive, const std::string& path, const std::string& name, std::string& value,
                              std::size_t bufferBytes, std::string& reason) {
    if (!ValidKeyPath(path)) return TrustedRead::Missing;
    const auto file = RegistryFilePath();
    if (!file) return TrustedRead::Missing;
    struct Descriptor {
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
        int fd;
    } opened{::open(file->c_str(), O_RDONLY | O_CLOEXEC)};
    if (opened.fd < 0) return TrustedRead::Missing; // as for every reader: no file is an empty registry
    // The descriptor's own file: a rename over the path after this changes nothing of what is read.
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) return TrustedRead::Missing;
    reason = UntrustedBecause(status, "the registry file " + *file);
    if (!reason.empty()) return TrustedRead::Refused;
    std::string bytes;
    if (!ReadAll(opened.fd, bytes)) return TrustedRead::Missing;
    RegistryText text = Parse(bytes);
    Section* section = FindSection(text, hive, path);
    const SectionLine* line = section == nullptr ? nullptr : FindValue(*section, name);
    if (line == nullptr || !line->isString || line->data.size() >= bufferBytes) return TrustedRead::Missing;
    value = line->data;
    return TrustedRead::Read;
}

} // namespace detail

} // namespace platform
