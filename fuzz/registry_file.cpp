// Takes arbitrary bytes as the registry file and works it as class creation and registration do: opens
// the keys that its section lines name (and their subkeys), reads every value listed, then writes one value
// (alone, or inside a transaction, by the input's length), reads it back, deletes it again, and checks that
// nothing that could be read before was lost or changed by the rewrites.
#include "fuzz/support/ScratchRegistry.h"
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

using platform::Hive;
using platform::RegistryKey;

constexpr std::size_t kMaxKeys = 64;
constexpr char kWrittenKey[] = "QvtFuzzWritten\\Key";
constexpr char kWrittenRoot[] = "QvtFuzzWritten";
constexpr char kWrittenName[] = "Fuzz \"Value\"";

std::string& RegistryPath() {
    return fuzzsupport::ScratchRegistryPath();
}

bool Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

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
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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

// A key that opened (isKey), or one of its values and what reading it gave.
struct Seen {
    Hive hive;
    std::string path;
    bool isKey;
    std::string name;
    bool read;
    std::string value;
};

// Everything readable under the keys: each key that opens, its subkeys one level down, every value.
std::vector<Seen> Snapshot(const std::vector<KeyName>& keys) {
    std::vector<Seen> seen;
    std::vector<KeyName> all = keys;
    for (std::size_t i = 0; i < all.size(); ++i) {
        RegistryKey key;
        if (!key.Open(all[i].hive, all[i].path)) continue;
        seen.push_back({all[i].hive, all[i].path, true, "", false, ""});
        if (i < keys.size()) {
            for (const std::string& sub : key.SubKeyNames()) {
                Check(!sub.empty() && sub.find('\\') == std::string::npos);
                RegistryKey child;
                Check(child.Open(key, sub));
                if (all.size() < 4 * kMaxKeys)
                    all.push_back({all[i].hive, all[i].path.empty() ? sub : all[i].path + "\\" + sub});
            }
        }
        for (const std::string& name : key.ValueNames()) {
            std::string value;
            const bool read = key.ReadString(name, value);
            if (read) {
                // The value and its terminating zero must fit the buffer, exactly.
                std::string again;
                Check(key.ReadString(name, again, value.size() + 1) && again == value);
                Check(!key.ReadString(name, again, value.size()));
            }
            seen.push_back({all[i].hive, all[i].path, false, name, read, value});
        }
    }
    return seen;
}

// What was there before is still there, unless it lies under the fuzzer's own key.
void CheckKept(const std::vector<Seen>& before) {
    for (const Seen& entry : before) {
        if (UnderWrittenRoot(entry.hive, entry.path)) continue;
        RegistryKey key;
        Check(key.Open(entry.hive, entry.path));
        if (entry.isKey) continue;
        std::string value;
        const bool read = key.ReadString(entry.name, value);
        Check(read == entry.read);
        if (read) Check(value == entry.value);
    }
}

void WriteAndReadBack(const std::string& value) {
    RegistryKey key;
    Check(key.Create(Hive::ClassesRoot, kWrittenKey));
    Check(key.WriteString(kWrittenName, value));
    std::string read;
    Check(key.ReadString(kWrittenName, read, value.size() + 1) && read == value);
    RegistryKey again;
    Check(again.Open(Hive::ClassesRoot, kWrittenKey));
    Check(again.ReadString(kWrittenName, read, value.size() + 1) && read == value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::UseScratchRegistry("registry");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!Write(RegistryPath(), data, size)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<KeyName> keys = NamedKeys(text);
    const std::vector<Seen> before = Snapshot(keys);

    // The value written: the first value read, with the characters that need escaping added; a value
    // that holds a line break or a zero is refused.
    std::string value = "C:\\Program Files\\\"q\"";
    for (const Seen& entry : before) {
        if (entry.read) {
            value = entry.value + value;
            break;
        }
    }
    const bool writable = value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
    if (!writable) {
        RegistryKey key;
        Check(key.Create(Hive::ClassesRoot, kWrittenKey));
        Check(!key.WriteString(kWrittenName, value));
        value = "plain";
    }
    if (size % 2 == 0) {
        WriteAndReadBack(value);
    } else {
        platform::RegistryTransaction transaction;
        WriteAndReadBack(value);
        Check(transaction.Commit());
        RegistryKey key;
        std::string read;
        Check(key.Open(Hive::ClassesRoot, kWrittenKey) && key.ReadString(kWrittenName, read) &&
              read == value);
    }
    CheckKept(before);

    RegistryKey key;
    Check(key.Open(Hive::ClassesRoot, kWrittenKey, true));
    Check(key.DeleteValue(kWrittenName));
    std::string gone;
    Check(!key.ReadString(kWrittenName, gone));
    Check(RegistryKey::DeleteTree(Hive::ClassesRoot, kWrittenRoot));
    Check(!key.Open(Hive::ClassesRoot, kWrittenKey));
    CheckKept(before);
    return 0;
}
