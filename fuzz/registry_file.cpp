// Takes arbitrary bytes as the registry file's text and works it as class creation and registration do,
// on the text alone (the file store only moves these bytes): opens the keys that its section lines name
// (and their subkeys), reads every value listed, then creates a key and writes one value, writes the text
// out and reads it in again as the next call would, reads the value back, deletes it and its key again,
// and checks that nothing that could be read before was lost or changed by the rewrites.
#include "platform/posix/RegistryText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

using platform::Hive;
using platform::detail::RegistryChange;
using platform::detail::RegistryText;

constexpr std::size_t kMaxKeys = 64;
constexpr char kWrittenKey[] = "QvtFuzzWritten\\Key";
constexpr char kWrittenRoot[] = "QvtFuzzWritten";
constexpr char kWrittenName[] = "Fuzz \"Value\"";
constexpr std::size_t kAnyLength = static_cast<std::size_t>(-1);

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Key paths under the written key are the fuzzer's own: what the input had there may go.
bool UnderWrittenRoot(Hive hive, std::string_view path) {
    const std::string_view root = kWrittenRoot;
    return hive == Hive::ClassesRoot && path.size() >= root.size() &&
           SameNoCase(path.substr(0, root.size()), root) &&
           (path.size() == root.size() || path[root.size()] == '\\');
}

struct KeyName {
    Hive hive;
    std::string path;
};

// The key paths that the text's section lines name, in both hives (the reader decides which are real),
// and the hives' own keys.
std::vector<KeyName> NamedKeys(std::string_view text) {
    std::vector<KeyName> keys = {{Hive::ClassesRoot, ""}, {Hive::LocalMachine, ""}};
    while (!text.empty() && keys.size() < kMaxKeys) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        const std::string_view inner = line.substr(1, line.size() - 2);
        const std::size_t separator = inner.find('\\');
        if (separator == inner.npos) continue;
        const std::string path(inner.substr(separator + 1));
        keys.push_back({Hive::ClassesRoot, path});
        keys.push_back({Hive::LocalMachine, path});
    }
    return keys;
}

// A key that exists (isKey), or one of its values and what reading it gave.
struct Seen {
    Hive hive;
    std::string path;
    bool isKey;
    std::string name;
    bool read;
    std::string value;
};

// Everything readable under the keys: each key that exists, its subkeys one level down, every value.
std::vector<Seen> Snapshot(const RegistryText& text, const std::vector<KeyName>& keys) {
    std::vector<Seen> seen;
    std::vector<KeyName> all = keys;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const KeyName key = all[i];
        if (!RegistryText::ValidKeyPath(key.path) || !text.KeyExists(key.hive, key.path)) continue;
        seen.push_back({key.hive, key.path, true, "", false, ""});
        if (i < keys.size()) {
            for (const std::string& sub : text.SubKeyNames(key.hive, key.path)) {
                Check(!sub.empty() && sub.find('\\') == std::string::npos);
                const std::string child = key.path.empty() ? sub : key.path + "\\" + sub;
                Check(text.KeyExists(key.hive, child));
                if (all.size() < 4 * kMaxKeys) all.push_back({key.hive, child});
            }
        }
        for (const std::string& name : text.ValueNames(key.hive, key.path)) {
            std::string value;
            const bool read = text.ReadString(key.hive, key.path, name, value, kAnyLength);
            if (read) {
                // The value and its terminating zero must fit the buffer, exactly.
                std::string again;
                Check(text.ReadString(key.hive, key.path, name, again, value.size() + 1) && again == value);
                Check(!text.ReadString(key.hive, key.path, name, again, value.size()));
            }
            seen.push_back({key.hive, key.path, false, name, read, value});
        }
    }
    return seen;
}

// What was there before is still there, unless it lies under the fuzzer's own key.
void CheckKept(const RegistryText& text, const std::vector<Seen>& before) {
    for (const Seen& entry : before) {
        if (UnderWrittenRoot(entry.hive, entry.path)) continue;
        Check(text.KeyExists(entry.hive, entry.path));
        if (entry.isKey) continue;
        std::string value;
        const bool read = text.ReadString(entry.hive, entry.path, entry.name, value, kAnyLength);
        Check(read == entry.read);
        if (read) Check(value == entry.value);
    }
}

// The text as the next reader of the file sees it.
RegistryText Rewritten(const RegistryText& text) {
    return RegistryText::Parse(text.Serialise());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RegistryText text = RegistryText::Parse(bytes);
    const std::vector<Seen> before = Snapshot(text, NamedKeys(bytes));
    CheckKept(Rewritten(text), before);

    // The value written: the first value read, with the characters that need escaping added; a value
    // that holds a line break or a zero is refused and leaves the text as it was.
    std::string value = "C:\\Program Files\\\"q\"";
    for (const Seen& entry : before) {
        if (entry.read) {
            value = entry.value + value;
            break;
        }
    }
    Check(text.CreateKey(Hive::ClassesRoot, kWrittenKey) != RegistryChange::Failed);
    if (RegistryText::HasLineBreakOrZero(value)) {
        const std::string unchanged = text.Serialise();
        Check(text.WriteString(Hive::ClassesRoot, kWrittenKey, kWrittenName, value) ==
              RegistryChange::Failed);
        Check(text.Serialise() == unchanged);
        value = "plain";
    }
    // Unchanged only when the input held this very value there already.
    Check(text.WriteString(Hive::ClassesRoot, kWrittenKey, kWrittenName, value) != RegistryChange::Failed);
    Check(text.WriteString(Hive::ClassesRoot, kWrittenKey, kWrittenName, value) == RegistryChange::Unchanged);
    text = Rewritten(text);
    std::string read;
    Check(text.ReadString(Hive::ClassesRoot, kWrittenKey, kWrittenName, read, value.size() + 1) &&
          read == value);
    CheckKept(text, before);

    Check(text.DeleteValue(Hive::ClassesRoot, kWrittenKey, kWrittenName) == RegistryChange::Changed);
    Check(!text.ReadString(Hive::ClassesRoot, kWrittenKey, kWrittenName, read, kAnyLength));
    Check(text.DeleteTree(Hive::ClassesRoot, kWrittenRoot) == RegistryChange::Changed);
    text = Rewritten(text);
    Check(!text.KeyExists(Hive::ClassesRoot, kWrittenKey) &&
          !text.KeyExists(Hive::ClassesRoot, kWrittenRoot));
    CheckKept(text, before);
    return 0;
}
