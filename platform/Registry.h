// The system registry as the library uses it: open or create a key, read and write string values,
// delete a value or a whole tree. On Windows this is the real registry; elsewhere a registry file in the
// text form of registry exports, named by QVT_REGISTRY (default: a per-user file), rewritten atomically
// under a lock so that a crash or two registering processes never leave it half written. A
// RegistryTransaction makes the many changes of one registration a single rewrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class Hive { ClassesRoot, LocalMachine };

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;

    // Paths use backslashes between key names ("CLSID\{...}\InprocServer32"); names compare without case.
    bool Open(Hive hive, const std::string& path, bool writable = false);
    bool Open(const RegistryKey& parent, const std::string& subPath, bool writable = false);
    // Opens the key for writing, creating it and any missing parent first.
    bool Create(Hive hive, const std::string& path);
    bool IsOpen() const;
    void Close();

    // name "" is the key's default value. Fails when the value is missing, is not a string, or needs
    // more than bufferBytes bytes with its terminating zero.
    bool ReadString(const std::string& name, std::string& value, std::size_t bufferBytes = 4096) const;
    bool WriteString(const std::string& name, const std::string& value);
    bool DeleteValue(const std::string& name);

    std::vector<std::string> SubKeyNames() const;
    std::vector<std::string> ValueNames() const;

    // Removes the key and everything under it; false when there was no such key.
    static bool DeleteTree(Hive hive, const std::string& path);

private:
    std::uintptr_t handle_ = 0; // the system's key handle, where there is one
    Hive hive_ = Hive::ClassesRoot;
    std::string path_;
    bool open_ = false;
    bool writable_ = false;
};

// While one lives, the RegistryKey calls of its thread form one change: on Linux the registry file is read
// once under the writers' lock, the thread's reads and writes work on that copy, and Commit replaces the
// file once (not at all when nothing changed), so that a registration killed half way leaves the file as
// it was. Other processes and threads see the old file until then and wait for the lock to write. Without
// Commit the changes are dropped. One begun while another is open on the thread joins it: only the outer
// one writes. On Windows the registry is the system's and every change takes effect at once; Commit
// only reports success.
class RegistryTransaction {
public:
    RegistryTransaction();
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // False when the registry could not be locked or read at the start (then every write on the thread
    // failed) or could not be replaced now; the transaction is over either way.
    bool Commit();

private:
    struct State;
    std::unique_ptr<State> state_; // none on Windows, and none for a transaction that joined another
};

} // namespace platform
