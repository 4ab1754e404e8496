// One drive's own identification, and the reads whose answer the engine takes from what the process last
// identified: the 16-bit locations 65280 to 65535 (a word on QVT9 and QVTa, a byte on QVT5), the record
// count 65011 and the history transfer. Each of them gives this drive's answer. The drive is identified
// again (65000, 65004) only where the process holds another drive's facts, under the process's lock of
// that fact (host/SharedIdentification.h), and the read follows under the same lock. Every other read
// goes straight to the object and takes no lock.
#pragma once

#include "host/ObjectLink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qvtdevice {

class DriveIdentity {
public:
    explicit DriveIdentity(ObjectLink& link);
    // The variant this drive made wide is no longer known once its object may go.
    ~DriveIdentity();
    DriveIdentity(const DriveIdentity&) = delete;
    DriveIdentity& operator=(const DriveIdentity&) = delete;

    // Any parameter, as ObjectLink::Read reads it, with this drive's own answer.
    MemberResult Read(Parameter parameter, ValueKind kind, Value& value);
    // The record count read afresh from the drive (65004, 65011), then the history with that count
    // (ObjectLink::FetchHistory). started is called with the count as the transfer begins.
    MemberResult FetchHistory(std::vector<std::uint8_t>& bytes, int& records,
                              const std::function<void(int records)>& started);

private:
    enum class Variant { Qvt5, Qvt9, QvtA };
    static std::optional<Variant> VariantOf(std::uint32_t tag);

    // With the variant lock held: the engine takes its variant from this read.
    MemberResult ReadVariant(Parameter parameter, ValueKind kind, Value& value);
    MemberResult ReadWideLocation(Parameter parameter, ValueKind kind, Value& value);
    // The location as this drive's variant holds it.
    MemberResult ReadLocationAsOwn(Parameter parameter, ValueKind kind, Value& value);
    // With the record count lock held: the engine takes its count from a read of 65004, which 65011
    // then tells without a frame.
    MemberResult ReadRevision(Parameter parameter, ValueKind kind, Value& value);
    MemberResult ReadOwnCount();
    MemberResult ReadRecordCount(Parameter parameter, ValueKind kind, Value& value);
    // Whether the engine's record count is this drive's (65011 tells it without a frame).
    bool CountIsOwn();

    ObjectLink& link_;
    const std::uint64_t number_;
    std::optional<Variant> variant_;       // from the drive's last identification
    std::optional<std::uint16_t> records_; // from its last read of 65004
};

} // namespace qvtdevice
