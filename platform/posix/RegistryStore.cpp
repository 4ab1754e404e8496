#include "platform/posix/RegistryStore.h"

#include "platform/Environment.h"
#include "platform/posix/ThreadSlot.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {

namespace {

enum class ReadResult { Read, Missing, Failed };

// File times advance in clock ticks of a few milliseconds at most; this is well over one.
constexpr long kTimeGrainNs = 100'000'000;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim) && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

// Whether a file time lies more than a clock tick before the moment: a change after that moment then gives
// the file another time.
bool WellBefore(const struct timespec& time, const struct timespec& moment) {
    const long long timeNs = static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    const long long momentNs = static_cast<long long>(moment.tv_sec) * 1'000'000'000 + moment.tv_nsec;
    return timeNs + kTimeGrainNs < momentNs;
}

// The module's last read of the registry file, when it may be used again.
struct KeptCopy {
    std::mutex lock;
    std::string path;
    std::shared_ptr<const RegistryFileCopy> copy;
};

KeptCopy& Kept() {
    static KeptCopy kept;
    return kept;
}

// After this module replaced the file: its next read reads the new one.
void ForgetKeptCopy() {
    KeptCopy& kept = Kept();
    const std::lock_guard<std::mutex> guard(kept.lock);
    kept.copy.reset();
}

ReadResult ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    const bool read = ReadAll(fd, bytes);
    ::close(fd);
    return read ? ReadResult::Read : ReadResult::Failed;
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
    ForgetKeptCopy();
    return SyncFolder(folder);
}

// Takes the writers' lock of the registry file at path, making its folder first; -1 when that fails.
int LockRegistry(const std::string& path, std::string& folder) {
    folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder.assign(1, '.');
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

ThreadSlot<HeldRegistry> heldRegistrySlot;

} // namespace

std::optional<std::string> RegistryFilePath() {
    if (auto path = GetEnv("QVT_REGISTRY"); path && !path->empty()) return path;
    if (auto config = GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/') {
        return *config + "/qvtdevice/registry.reg";
    }
    if (auto home = GetEnv("HOME"); home && !home->empty()) return *home + "/.config/qvtdevice/registry.reg";
    return std::nullopt;
}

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

std::shared_ptr<const RegistryFileCopy> CurrentRegistryFile(const std::string& path) {
    struct stat onDisk {};
    if (::stat(path.c_str(), &onDisk) != 0) return nullptr;
    KeptCopy& kept = Kept();
    {
        const std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.copy != nullptr && kept.path == path && SameFile(kept.copy->status, onDisk))
            return kept.copy;
    }
    struct timespec readAt {};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto copy = std::make_shared<RegistryFileCopy>();
    std::string bytes;
    const bool read = ::fstat(fd, &copy->status) == 0 && ReadAll(fd, bytes);
    ::close(fd);
    if (!read) return nullptr;
    copy->text = RegistryText::Parse(bytes);
    const std::lock_guard<std::mutex> guard(kept.lock);
    if (WellBefore(copy->status.st_mtim, readAt) && WellBefore(copy->status.st_ctim, readAt)) {
        kept.path = path;
        kept.copy = copy;
    } else {
        kept.copy.reset();
    }
    return copy;
}

HeldRegistry::~HeldRegistry() {
    if (lock >= 0) ::close(lock); // releases the lock
}

void HoldRegistry(HeldRegistry& held) {
    const auto path = RegistryFilePath();
    if (!path) return;
    held.path = *path;
    held.lock = LockRegistry(held.path, held.folder);
    std::string bytes;
    if (held.lock >= 0 && ReadWholeFile(held.path, bytes) != ReadResult::Failed) {
        held.text = RegistryText::Parse(bytes);
        held.usable = true;
    }
}

bool WriteHeldRegistry(HeldRegistry& held) {
    return held.usable && (!held.changed || ReplaceFile(held.path, held.folder, held.text.Serialise()));
}

HeldRegistry* HeldOnThisThread() {
    return heldRegistrySlot.Get();
}

void SetHeldOnThisThread(HeldRegistry* held) {
    heldRegistrySlot.Set(held);
}

std::shared_ptr<const RegistryText> LoadRegistryForReading() {
    static const auto empty = std::make_shared<const RegistryText>();
    // The transaction outlives every read on its thread: its text is lent, not owned.
    if (HeldRegistry* held = heldRegistrySlot.Get(); held != nullptr && held->usable)
        return std::shared_ptr<const RegistryText>(std::shared_ptr<const void>(), &held->text);
    const auto path = RegistryFilePath();
    if (!path) return empty;
    auto copy = CurrentRegistryFile(*path);
    if (copy == nullptr) return empty;
    return std::shared_ptr<const RegistryText>(copy, &copy->text);
}

bool ChangeRegistry(const std::function<RegistryChange(RegistryText&)>& change) {
    if (HeldRegistry* held = heldRegistrySlot.Get()) {
        if (!held->usable) return false;
        RegistryChange result = RegistryChange::Failed;
        try {
            result = change(held->text);
        } catch (...) {
            held->usable = false; // the text may be half changed: it is never written
            throw;
        }
        if (result == RegistryChange::Changed) held->changed = true;
        return result != RegistryChange::Failed;
    }

    const auto path = RegistryFilePath();
    if (!path) return false;
    std::string folder;
    const int lock = LockRegistry(*path, folder);
    if (lock < 0) return false;

    bool done = false;
    try {
        std::string bytes;
        if (ReadWholeFile(*path, bytes) != ReadResult::Failed) {
            RegistryText text = RegistryText::Parse(bytes);
            switch (change(text)) {
            case RegistryChange::Failed:
                break;
            case RegistryChange::Unchanged:
                done = true;
                break;
            case RegistryChange::Changed:
                done = ReplaceFile(*path, folder, text.Serialise());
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

} // namespace platform::detail
