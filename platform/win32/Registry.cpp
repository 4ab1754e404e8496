// The registry on Windows: advapi32, in the process's own registry view.
#include "platform/Registry.h"

#include <windows.h>

#include <climits>

namespace platform {

namespace {

HKEY AsKey(std::uintptr_t handle) {
    return reinterpret_cast<HKEY>(handle);
}

HKEY RootOf(Hive hive) {
    return hive == Hive::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}

const char* ValueNameOrDefault(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

} // namespace

bool RegistryKey::Open(Hive hive, const std::string& path, bool writable) {
    Close();
    HKEY key = nullptr;
    const REGSAM access = writable ? KEY_READ | KEY_WRITE : KEY_READ;
    if (::RegOpenKeyExA(RootOf(hive), path.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
    handle_ = reinterpret_cast<std::uintptr_t>(key);
    hive_ = hive;
    open_ = true;
    writable_ = writable;
    try {
        path_ = path;
    } catch (...) {
        path_.clear(); // kept for diagnosis only; the handle is what counts
    }
    return true;
}

bool RegistryKey::Open(const RegistryKey& parent, const std::string& subPath, bool writable) {
    if (!parent.open_) return false;
    HKEY key = nullptr;
    const REGSAM access = writable ? KEY_READ | KEY_WRITE : KEY_READ;
    if (::RegOpenKeyExA(AsKey(parent.handle_), subPath.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    const Hive hive = parent.hive_;
    Close();
    handle_ = reinterpret_cast<std::uintptr_t>(key);
    hive_ = hive;
    open_ = true;
    writable_ = writable;
    return true;
}

bool RegistryKey::Create(Hive hive, const std::string& path) {
    Close();
    HKEY key = nullptr;
    if (::RegCreateKeyExA(RootOf(hive), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    handle_ = reinterpret_cast<std::uintptr_t>(key);
    hive_ = hive;
    open_ = true;
    writable_ = true;
    try {
        path_ = path;
    } catch (...) {
        path_.clear();
    }
    return true;
}

void RegistryKey::Close() {
    if (open_) ::RegCloseKey(AsKey(handle_));
    handle_ = 0;
    open_ = false;
    writable_ = false;
    path_.clear();
}

bool RegistryKey::ReadString(const std::string& name, std::string& value, std::size_t bufferBytes) const {
    // With no buffer at all the system call would only report the size and succeed.
    if (!open_ || bufferBytes == 0) return false;
    try {
        std::string buffer(bufferBytes > ULONG_MAX ? ULONG_MAX : bufferBytes, '\0');
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        if (::RegQueryValueExA(AsKey(handle_), ValueNameOrDefault(name), nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
            return false; // ERROR_MORE_DATA among others: the value does not fit
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
        buffer.resize(size);
        buffer.resize(buffer.find('\0') == std::string::npos ? buffer.size() : buffer.find('\0'));
        value = std::move(buffer);
        return true;
    } catch (...) {
        return false;
    }
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value) {
    if (!open_ || value.size() >= ULONG_MAX) return false;
    // The terminating zero is part of the stored value.
    return ::RegSetValueExA(AsKey(handle_), ValueNameOrDefault(name), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const std::string& name) {
    if (!open_) return false;
    return ::RegDeleteValueA(AsKey(handle_), ValueNameOrDefault(name)) == ERROR_SUCCESS;
}

std::vector<std::string> RegistryKey::SubKeyNames() const {
    std::vector<std::string> names;
    if (!open_) return names;
    try {
        char name[256]; // key names are at most 255 characters
        for (DWORD index = 0;; ++index) {
            DWORD length = sizeof name;
            const LONG result =
                ::RegEnumKeyExA(AsKey(handle_), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (result != ERROR_SUCCESS) break;
            names.emplace_back(name, length);
        }
    } catch (...) {
        names.clear();
    }
    return names;
}

std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> names;
    if (!open_) return names;
    try {
        DWORD longest = 0;
        if (::RegQueryInfoKeyA(AsKey(handle_), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return names;
        }
        std::string name(static_cast<std::size_t>(longest) + 1, '\0');
        for (DWORD index = 0;; ++index) {
            DWORD length = static_cast<DWORD>(name.size());
            const LONG result = ::RegEnumValueA(AsKey(handle_), index, name.data(), &length, nullptr, nullptr,
                                                nullptr, nullptr);
            if (result != ERROR_SUCCESS) break;
            names.emplace_back(name.data(), length);
        }
    } catch (...) {
        names.clear();
    }
    return names;
}

bool RegistryKey::DeleteTree(Hive hive, const std::string& path) {
    // The hive's own key is never removed.
    if (path.empty()) return false;
    return ::RegDeleteTreeA(RootOf(hive), path.c_str()) == ERROR_SUCCESS;
}

// The system's registry takes each change at once and guards itself against a writer that dies.
struct RegistryTransaction::State {};

RegistryTransaction::RegistryTransaction() = default;

RegistryTransaction::~RegistryTransaction() = default;

bool RegistryTransaction::Commit() {
    return true;
}

} // namespace platform
