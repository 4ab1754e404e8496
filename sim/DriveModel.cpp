#include "sim/DriveModel.h"

#include "sim/SeededRandom.h"

#include <algorithm>

namespace qvtsim {

namespace {

constexpr int kFirmware = 1;
constexpr int kEntryLow = 6;
constexpr int kEntryHigh = 7;
constexpr int kEntryAttributes = 8;
constexpr int kGeneration = 10;
constexpr int kIndexedValue = 11;
constexpr int kBitsA = 18;
constexpr int kBitsB = 25;
constexpr int kIndex = 26;
constexpr int kCounterLow = 31;
constexpr int kStatus = 88;
constexpr int kCounterHigh = 111;
constexpr int kStore = 113;
constexpr int kAcknowledge = 114;

constexpr std::uint8_t kExtendedCommand = 0x7E;
constexpr std::uint8_t kWorkingMemoryRead = 0x7F;
constexpr std::uint8_t kPermanentMemoryRead = 0x7F; // sub-command of 0x7E
constexpr std::uint8_t kFirstWriteCommand = 0x80;

constexpr std::uint32_t kOperatingCounter = 0x0002A3F1;
constexpr std::uint8_t kHeaderValidFirst = 0x55;
constexpr std::uint8_t kHeaderValidSecond = 0xAA;
constexpr std::uint16_t kErasedWord = 0xFFFF;

enum class Role {
    Plain,
    Byte,       // 8 bits wide: a larger value is refused
    ReadOnly,   // set by the drive itself
    Generation, // read-only, absent on QVT5
    Index,
    IndexedValue,
    EntryLow,
    EntryHigh,
    EntryAttributes,
    Store,
    Acknowledge,
};

Role RoleOf(int reg) {
    switch (reg) {
    case kFirmware:
    case kCounterLow:
    case kStatus:
    case kCounterHigh:
        return Role::ReadOnly;
    case kGeneration:
        return Role::Generation;
    case kEntryLow:
        return Role::EntryLow;
    case kEntryHigh:
        return Role::EntryHigh;
    case kEntryAttributes:
        return Role::EntryAttributes;
    case kIndexedValue:
        return Role::IndexedValue;
    case kBitsA:
    case kBitsB:
        return Role::Byte;
    case kIndex:
        return Role::Index;
    case kStore:
        return Role::Store;
    case kAcknowledge:
        return Role::Acknowledge;
    default:
        return Role::Plain;
    }
}

// Registers that have no extended operation: counters, pointers, command registers and the ones whose
// content the drive computes.
bool HasExtendedOperation(int reg) {
    static constexpr int kWithout[] = {16, 19,  20,  21,  31,  44,  64,  67,  69,  70,  72,  79,  80,  85, 86,
                                       87, 105, 109, 110, 111, 113, 114, 115, 116, 117, 118, 119, 120, 121};
    return std::find(std::begin(kWithout), std::end(kWithout), reg) == std::end(kWithout);
}

std::uint16_t RegisterDefault(int reg) {
    switch (reg) {
    case kBitsA:
        return 0x0055;
    case kBitsB:
        return 0x00A3;
    case kIndex:
    case kStore:
    case kAcknowledge:
        return 0;
    default:
        return static_cast<std::uint16_t>(reg * 0x0101);
    }
}

std::uint32_t EntryField0Default(int entry) {
    return 0x00010600u + 0x00010000u * entry + entry;
}
std::uint16_t EntryAttributesDefault(int entry) {
    return static_cast<std::uint16_t>(0x0800 | (0xE4 + entry));
}
std::uint16_t IndexedValueDefault(int index) {
    return static_cast<std::uint16_t>(0x0B00 + index);
}

std::uint16_t LowHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFF);
}
std::uint16_t HighHalf(std::uint32_t value) {
    return static_cast<std::uint16_t>(value >> 16);
}

} // namespace

DriveModel::DriveModel(const DriveOptions& options)
    : variant_(options.variant), working_(0x10000), condition_(options.condition) {
    for (int reg = 0; reg < kRegisterCount; ++reg)
        registers_[reg] = RegisterDefault(reg);
    registers_[kFirmware] = options.FirmwareWord();
    registers_[kGeneration] = variant_ == DriveVariant::QvtA ? 0x0001 : 0x0000;
    registers_[kCounterLow] = LowHalf(kOperatingCounter);
    registers_[kCounterHigh] = HighHalf(kOperatingCounter);
    registers_[kStatus] = options.status;
    for (int entry = 0; entry < kEntryCount; ++entry)
        entries_[entry] = {EntryField0Default(entry), EntryAttributesDefault(entry)};
    for (int index = 0; index < kIndexedValueCount; ++index)
        indexedValues_[index] = IndexedValueDefault(index);

    SeededRandom random(options.seed);
    for (auto& word : working_)
        word = random.NextWord();
    for (auto& word : permanent_)
        word = random.NextWord();
    BuildHistory(options);
}

void DriveModel::BuildHistory(const DriveOptions& options) {
    const int length = options.historyLength;
    const int ringBase = kPermanentLocationCount - length;
    // Slots never written since the ring was cleared read as 0: no event.
    std::fill(permanent_.begin() + ringBase, permanent_.end(), 0);
    // The drive writes each event into the next slot upward, wrapping inside the ring; once the ring is
    // full the oldest event is overwritten.
    const auto& events = options.historyEvents;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const int slot = static_cast<int>((options.historyStart + i) % length);
        permanent_[ringBase + slot] = static_cast<std::uint16_t>(events[i].data << 8 | events[i].code);
    }
    const int oldest = events.size() > static_cast<std::size_t>(length)
                           ? static_cast<int>((options.historyStart + events.size()) % length)
                           : options.historyStart;
    const std::uint8_t oldestLocation = static_cast<std::uint8_t>(ringBase + oldest);
    const std::uint16_t first = static_cast<std::uint16_t>(kHeaderValidFirst << 8 | oldestLocation);
    const std::uint16_t second = static_cast<std::uint16_t>(kHeaderValidSecond << 8 | oldestLocation);
    permanent_[0] = options.historyHeaders == HistoryHeaders::BothValid ? first : kErasedWord;
    permanent_[1] = options.historyHeaders == HistoryHeaders::BothErased ? kErasedWord : second;
}

void DriveModel::SetWorkingMemory(std::uint16_t location, std::uint16_t value) {
    working_[location] = value;
}

void DriveModel::SetPermanentMemory(std::uint8_t location, std::uint16_t value) {
    permanent_[location] = value;
}

Frame DriveModel::Answer(const Frame& request) {
    if (!HasValidCheck(request)) return MakeReply(ReplyCode::kRepeatRequest, 0);
    const std::uint8_t command = request[0];
    Result result;
    if (command < kExtendedCommand)
        result = ReadRegister(command);
    else if (command == kExtendedCommand)
        result = Extended(request[1], request[2]);
    else if (command == kWorkingMemoryRead)
        result = ReadWorkingMemory(DataWord(request));
    else
        result = WriteRegister(command - kFirstWriteCommand, DataWord(request));
    // An active condition takes the place of the plain acceptance in every reply; the data still comes.
    if (result.code == ReplyCode::kAccepted && condition_ != 0) result.code = condition_;
    return MakeReply(result.code, result.data);
}

bool DriveModel::Answers(int reg) const {
    if (reg == kGeneration && variant_ == DriveVariant::Qvt5) return false;
    const Role role = RoleOf(reg);
    const bool entryRegister =
        role == Role::EntryLow || role == Role::EntryHigh || role == Role::EntryAttributes;
    return !entryRegister || index_ < kEntryCount;
}

DriveModel::Result DriveModel::ReadRegister(int reg) const {
    if (!Answers(reg)) return {ReplyCode::kNotUnderstood, 0};
    switch (RoleOf(reg)) {
    case Role::Index:
        return {ReplyCode::kAccepted, index_};
    case Role::IndexedValue:
        return {ReplyCode::kAccepted, indexedValues_[index_]};
    case Role::EntryLow:
        return {ReplyCode::kAccepted, LowHalf(entries_[index_].field0)};
    case Role::EntryHigh:
        return {ReplyCode::kAccepted, HighHalf(entries_[index_].field0)};
    case Role::EntryAttributes:
        return {ReplyCode::kAccepted, entries_[index_].attributes};
    case Role::Acknowledge:
        return {ReplyCode::kAccepted, 0};
    default:
        return {ReplyCode::kAccepted, registers_[reg]};
    }
}

DriveModel::Result DriveModel::WriteRegister(int reg, std::uint16_t value) {
    if (!Answers(reg)) return {ReplyCode::kNotUnderstood, 0};
    switch (RoleOf(reg)) {
    case Role::ReadOnly:
    case Role::Generation:
        return {ReplyCode::kValueRefused, 0};
    case Role::Byte:
        if (value > 0xFF) return {ReplyCode::kValueRefused, 0};
        registers_[reg] = value;
        break;
    case Role::Index:
        // Selecting is not a setting: it does not call for a store.
        if (value >= kIndexedValueCount) return {ReplyCode::kValueRefused, 0};
        index_ = value;
        return ReadRegister(reg);
    case Role::IndexedValue:
        indexedValues_[index_] = value;
        break;
    case Role::EntryLow:
    case Role::EntryHigh:
    case Role::EntryAttributes: {
        // Each half of field 0 takes effect on its own: a host that stops after the low half leaves it so.
        Entry& entry = entries_[index_];
        if (RoleOf(reg) == Role::EntryLow)
            entry.field0 = (entry.field0 & 0xFFFF0000u) | value;
        else if (RoleOf(reg) == Role::EntryHigh)
            entry.field0 = (entry.field0 & 0x0000FFFFu) | static_cast<std::uint32_t>(value) << 16;
        else
            entry.attributes = value;
        break;
    }
    case Role::Store: {
        registers_[reg] = value;
        const std::uint8_t code = unstoredChanges_ ? ReplyCode::kStored : ReplyCode::kNothingToStore;
        unstoredChanges_ = false;
        return {code, value};
    }
    case Role::Acknowledge:
        if (value > 1) return {ReplyCode::kValueRefused, 0};
        if (value == 1) condition_ = 0;
        return ReadRegister(reg);
    case Role::Plain:
        registers_[reg] = value;
        break;
    }
    unstoredChanges_ = true;
    return ReadRegister(reg);
}

DriveModel::Result DriveModel::Extended(std::uint8_t subCommand, std::uint8_t argument) {
    if (subCommand == kPermanentMemoryRead) return {ReplyCode::kAccepted, permanent_[argument]};
    if (subCommand < kFirstWriteCommand || argument != 0) return {ReplyCode::kNotUnderstood, 0};
    const int reg = subCommand - kFirstWriteCommand;
    if (!Answers(reg) || !HasExtendedOperation(reg)) return {ReplyCode::kNotUnderstood, 0};
    return RestoreDefault(reg);
}

DriveModel::Result DriveModel::RestoreDefault(int reg) {
    switch (RoleOf(reg)) {
    case Role::ReadOnly:
    case Role::Generation:
        // Their content is the drive's own; restoring it changes nothing.
        return ReadRegister(reg);
    case Role::Index:
        index_ = 0;
        return ReadRegister(reg);
    case Role::IndexedValue:
        indexedValues_[index_] = IndexedValueDefault(index_);
        break;
    case Role::EntryLow:
    case Role::EntryHigh:
    case Role::EntryAttributes: {
        Entry& entry = entries_[index_];
        const std::uint32_t field0 = EntryField0Default(index_);
        if (RoleOf(reg) == Role::EntryLow)
            entry.field0 = (entry.field0 & 0xFFFF0000u) | LowHalf(field0);
        else if (RoleOf(reg) == Role::EntryHigh)
            entry.field0 = (entry.field0 & 0x0000FFFFu) | (field0 & 0xFFFF0000u);
        else
            entry.attributes = EntryAttributesDefault(index_);
        break;
    }
    default:
        registers_[reg] = RegisterDefault(reg);
        break;
    }
    unstoredChanges_ = true;
    return ReadRegister(reg);
}

DriveModel::Result DriveModel::ReadWorkingMemory(std::uint16_t location) const {
    if (variant_ != DriveVariant::Qvt5) return {ReplyCode::kAccepted, working_[location]};
    const std::uint16_t next = static_cast<std::uint16_t>(location + 1);
    const std::uint16_t word =
        static_cast<std::uint16_t>((working_[location] & 0xFF) | (working_[next] & 0xFF) << 8);
    return {ReplyCode::kAccepted, word};
}

} // namespace qvtsim
