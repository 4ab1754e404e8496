// What the engine keeps once for the whole process, as this library's Drives know it. The engine's
// variant and history record count come from the last identification any object of the process made,
// and the object gives a host no other way to set them; a Drive that relies on one of them makes it its
// own drive's first and holds that fact's lock across its read (host/DriveIdentity.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qvtdevice {

class SharedIdentification {
public:
    static SharedIdentification& Process();

    // Held across every read of 65000, which sets the variant, and across a read that relies on the
    // variant being wide (QVT9 or QVTa).
    std::mutex& VariantLock() { return variant_; }
    // Held across every read of 65004, which sets the record count, and across what relies on the count
    // being the drive's: 65011 and the history transfer.
    std::mutex& RecordCountLock() { return recordCount_; }

    // The drive whose identification last made the variant wide, or 0 when none did since the last
    // identification of a QVT5 (the only one that narrows it) or since that drive went. Read and written
    // under VariantLock. It stands only while that drive lives: its object keeps the engine loaded, so the
    // variant cannot have gone back to zero with a fresh load meanwhile.
    std::uint64_t WideSince() const { return wideSince_; }
    void SetWideSince(std::uint64_t drive) { wideSince_ = drive; }

    // A number for a new drive, never 0 and never given twice.
    std::uint64_t NewDriveNumber() { return ++lastDrive_; }

private:
    SharedIdentification() = default;

    std::mutex variant_;
    std::mutex recordCount_;
    std::uint64_t wideSince_ = 0;
    std::atomic<std::uint64_t> lastDrive_{0};
};

} // namespace qvtdevice
