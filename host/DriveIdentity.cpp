#include "host/DriveIdentity.h"

#include "host/DriveFacts.h"
#include "host/SharedIdentification.h"

#include <algorithm>
#include <mutex>

namespace qvtdevice {

namespace {

// The most records a drive keeps, and so the most the object's buffer holds.
constexpr std::uint16_t kMostRecords = 168;

bool IsWideLocation(int number) {
    return number >= kFirstWideLocationNumber && number <= kLastWideLocationNumber;
}

// A QVT5 keeps a byte in the 16-bit locations: the high byte of its reply is the next location's. The
// engine hands the whole reply on while the process's variant is wide; the byte alone is the drive's.
void KeepLowByte(Value& value) {
    if (value.kind == ValueKind::Float)
        value.real = static_cast<float>(static_cast<std::uint32_t>(value.real) & 0xFF);
    else
        value.bits &= 0xFF;
}

} // namespace

DriveIdentity::DriveIdentity(ObjectLink& link)
    : link_(link), number_(SharedIdentification::Process().NewDriveNumber()) {}

DriveIdentity::~DriveIdentity() {
    SharedIdentification& shared = SharedIdentification::Process();
    std::lock_guard hold(shared.VariantLock());
    if (shared.WideSince() == number_) shared.SetWideSince(0);
}

std::optional<DriveIdentity::Variant> DriveIdentity::VariantOf(std::uint32_t tag) {
    const std::string text = VariantTag(tag);
    if (text == "QVT5") return Variant::Qvt5;
    if (text == "QVT9") return Variant::Qvt9;
    if (text == "QVTa") return Variant::QvtA;
    return std::nullopt;
}

MemberResult DriveIdentity::Read(Parameter parameter, ValueKind kind, Value& value) {
    SharedIdentification& shared = SharedIdentification::Process();
    if (parameter.number == kVariantNumber) {
        std::lock_guard hold(shared.VariantLock());
        return ReadVariant(parameter, kind, value);
    }
    if (parameter.number == kFirmwareRevisionNumber) {
        std::lock_guard hold(shared.RecordCountLock());
        return ReadRevision(parameter, kind, value);
    }
    if (parameter.number == kHistorySizeNumber) return ReadRecordCount(parameter, kind, value);
    if (IsWideLocation(parameter.number)) return ReadWideLocation(parameter, kind, value);
    return link_.Read(parameter, kind, value);
}

MemberResult DriveIdentity::ReadVariant(Parameter parameter, ValueKind kind, Value& value) {
    const MemberResult read = link_.Read(parameter, kind, value);
    // A read of fewer than 32 bits carries half the tag: the drive's variant stays as it was known.
    if (read.Succeeded() && value.kind == ValueKind::DWord) variant_ = VariantOf(value.bits);
    // The engine now holds the variant this read found; after a failure it may have kept the last one,
    // which is then no longer known to be wide.
    const bool wide = read.Succeeded() && variant_ && *variant_ != Variant::Qvt5;
    SharedIdentification::Process().SetWideSince(wide ? number_ : 0);
    return read;
}

MemberResult DriveIdentity::ReadWideLocation(Parameter parameter, ValueKind kind, Value& value) {
    SharedIdentification& shared = SharedIdentification::Process();
    // A QVT5's byte is the low byte of its reply whatever variant the process holds: no lock.
    if (variant_ == Variant::Qvt5) return ReadLocationAsOwn(parameter, kind, value);
    // Only the identification of a QVT5 narrows the variant, and every identification is made under the
    // lock: while it is held, a variant known to be wide stays wide. A drive never identified, or one
    // for which a QVT5 was identified since, is identified (again) first.
    std::lock_guard hold(shared.VariantLock());
    if (!variant_ || shared.WideSince() == 0) {
        Value tag;
        const MemberResult identified = ReadVariant(kVariantNumber, ValueKind::DWord, tag);
        if (!identified.Succeeded()) return identified;
    }
    return ReadLocationAsOwn(parameter, kind, value);
}

MemberResult DriveIdentity::ReadLocationAsOwn(Parameter parameter, ValueKind kind, Value& value) {
    const MemberResult read = link_.Read(parameter, kind, value);
    if (read.Succeeded() && variant_ == Variant::Qvt5) KeepLowByte(value);
    return read;
}

MemberResult DriveIdentity::ReadRevision(Parameter parameter, ValueKind kind, Value& value) {
    const MemberResult read = link_.Read(parameter, kind, value);
    if (!read.Succeeded()) return read;
    Value count;
    if (link_.Read(kHistorySizeNumber, ValueKind::Word, count).Succeeded())
        records_ = static_cast<std::uint16_t>(count.bits);
    else
        records_.reset();
    return read;
}

MemberResult DriveIdentity::ReadOwnCount() {
    Value revision, count;
    MemberResult read = link_.Read(kFirmwareRevisionNumber, ValueKind::Auto, revision);
    if (read.Succeeded()) read = link_.Read(kHistorySizeNumber, ValueKind::Word, count);
    if (read.Succeeded()) records_ = static_cast<std::uint16_t>(count.bits);
    return read;
}

bool DriveIdentity::CountIsOwn() {
    if (!records_) return false;
    Value count;
    return link_.Read(kHistorySizeNumber, ValueKind::Word, count).Succeeded() && count.bits == *records_;
}

MemberResult DriveIdentity::ReadRecordCount(Parameter parameter, ValueKind kind, Value& value) {
    std::lock_guard hold(SharedIdentification::Process().RecordCountLock());
    if (!CountIsOwn()) {
        const MemberResult counted = ReadOwnCount();
        if (!counted.Succeeded()) return counted;
    }
    return link_.Read(parameter, kind, value);
}

MemberResult DriveIdentity::FetchHistory(std::vector<std::uint8_t>& bytes, int& records,
                                         const std::function<void(int records)>& started) {
    // The engine takes the count when the transfer begins: no other drive's read of 65004 may come
    // between.
    std::lock_guard hold(SharedIdentification::Process().RecordCountLock());
    const MemberResult counted = ReadOwnCount();
    if (!counted.Succeeded()) return counted;
    records = std::min(*records_, kMostRecords);
    started(records);
    return link_.FetchHistory(bytes);
}

} // namespace qvtdevice
