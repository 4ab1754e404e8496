// The registry file on disk: where it is, reading it, and changing it so that a crash or two registering
// processes never leave it half written.
//
// Readers take no lock: a writer replaces the file by rename, so a reader sees either the old file or the
// new one. A module keeps its last read of the file and uses it again while a stat of the path still shows
// that same file (device, inode, size, modification and change times, owner and mode), so that the many
// lookups of one class creation read the file once; a file changed within a clock tick of that read is
// read again every time, since its times could not show a change made in the same tick. Writers serialise on
// an flock of "<file>.lock", read the file afresh under it, and write the new text to "<file>.tmp" before
// renaming it over the file; the temporary name is only ever used under the lock, so one left behind by a
// crash is simply overwritten. A transaction holds the lock and the file's text from its start to its commit,
// so that the changes of a whole registration are one read and one rename however many keys and values they
// touch.
#pragma once

#include "platform/posix/RegistryText.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform::detail {

// QVT_REGISTRY, else registry.reg in the user's configuration folder; none when there is no home.
std::optional<std::string> RegistryFilePath();

// Reads fd to its end.
bool ReadAll(int fd, std::string& bytes);

// One read of the registry file: its text, and the status of the descriptor it was read from.
struct RegistryFileCopy {
    RegistryText text;
    struct stat status {};
};

// The registry file at path as it is on disk now: this module's last read of it while the file is unchanged,
// else a new read. Null when there is no file or it cannot be read.
std::shared_ptr<const RegistryFileCopy> CurrentRegistryFile(const std::string& path);

// The registry file as a transaction holds it: locked, read, and changed in memory until it is written.
struct HeldRegistry {
    HeldRegistry() = default;
    HeldRegistry(const HeldRegistry&) = delete;
    HeldRegistry& operator=(const HeldRegistry&) = delete;
    ~HeldRegistry(); // releases the lock

    int lock = -1;
    bool usable = false; // locked and read: the thread's changes go to text
    bool changed = false;
    std::string path;
    std::string folder;
    RegistryText text;
};

// Takes the writers' lock and reads the file into held; held.usable says whether both worked.
void HoldRegistry(HeldRegistry& held);
// Replaces the file with held's text if that changed; false when held is not usable or the write failed.
bool WriteHeldRegistry(HeldRegistry& held);

// The transaction this thread has open (nullptr: none). Reads and changes on the thread go to its text.
HeldRegistry* HeldOnThisThread();
void SetHeldOnThisThread(HeldRegistry* held);

// What readers see: the thread's open transaction, else the file; a missing or unreadable file is an empty
// registry. Shared, not copied: a lookup reads the text in place (an open transaction's while it is open).
std::shared_ptr<const RegistryText> LoadRegistryForReading();

// Applies one change to the thread's open transaction, or else to the registry file under the writers'
// lock, replacing the file when the text changed. A file that exists but cannot be read is never
// overwritten.
bool ChangeRegistry(const std::function<RegistryChange(RegistryText&)>& change);

} // namespace platform::detail
