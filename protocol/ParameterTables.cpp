#include "protocol/ParameterTables.h"

namespace qvt {

namespace {

constexpr std::uint8_t FieldMask(BitField field) {
    return static_cast<std::uint8_t>((1u << field.width) - 1u);
}

// A history mask that names a condition code must be that code's status bit, and a field must fit its byte.
constexpr bool HistoryMasksMatchConditionBits() {
    for (const HistoryCode& history : kHistoryCodes)
        for (const ReplyCode& reply : kReplyCodes)
            if (reply.code == history.slotCode && reply.statusBit != history.mask) return false;
    return true;
}
static_assert(HistoryMasksMatchConditionBits());

constexpr bool FieldsFitTheirByte() {
    for (const RegisterField& field : kRegisterFields)
        if (field.bits.width == 0 || field.bits.shift + field.bits.width > 8) return false;
    for (const BitField& field : kEntryBitFields)
        if (field.width == 0 || field.shift + field.width > 8) return false;
    return true;
}
static_assert(FieldsFitTheirByte());

// The engine takes the accepted code without the table: the table must say the same of it.
constexpr bool AcceptedCodeReportsNothing() {
    for (const ReplyCode& reply : kReplyCodes)
        if (reply.code == kAcceptedCode) return reply.kind == ReplyClass::Accepted && reply.statusBit == 0;
    return false;
}
static_assert(AcceptedCodeReportsNothing());

} // namespace

const NumberRange* SearchNumber(std::uint16_t number) {
    for (const NumberRange& range : kNumberSpace)
        if (number >= range.first && number <= range.last) return &range;
    return nullptr;
}

std::uint16_t ExtractField(BitField field, std::uint8_t low, std::uint8_t high) {
    const std::uint8_t byte = field.byte == DataByte::Low ? low : high;
    return static_cast<std::uint16_t>((byte >> field.shift) & FieldMask(field));
}

void InsertField(BitField field, std::uint64_t value, std::uint8_t& low, std::uint8_t& high) {
    std::uint8_t& byte = field.byte == DataByte::Low ? low : high;
    const unsigned mask = FieldMask(field);
    const unsigned placed = (static_cast<unsigned>(value) & mask) << field.shift;
    byte = static_cast<std::uint8_t>((byte & ~(mask << field.shift)) | placed);
}

const RegisterField* FindRegisterField(std::uint16_t number) {
    for (const RegisterField& field : kRegisterFields)
        if (field.number == number) return &field;
    return nullptr;
}

const FieldRegister* FindFieldRegister(std::uint8_t reg) {
    for (const FieldRegister& fieldRegister : kFieldRegisters)
        if (fieldRegister.reg == reg) return &fieldRegister;
    return nullptr;
}

bool HasExtendedCommand(std::uint8_t reg) {
    for (std::uint8_t without : kRegistersWithoutExtendedCommand)
        if (without == reg) return false;
    return true;
}

bool IsDriveReplyCode(std::uint8_t code) {
    if (code == kBusyCode || code == kRepeatCode) return true;
    for (const ReplyCode& reply : kReplyCodes)
        if (reply.code == code) return true;
    return false;
}

const ReplyCode& ClassifyReplyCode(std::uint8_t code) {
    for (const ReplyCode& reply : kReplyCodes)
        if (reply.code == code) return reply;
    return kUnlistedReplyCode;
}

HistoryCode HistoryCodeOf(std::uint8_t slotCode) {
    if (slotCode == kEmptySlotCode) return {kEmptySlotCode, 0, 0};
    for (const HistoryCode& history : kHistoryCodes)
        if (history.slotCode == slotCode) return history;
    return {slotCode, slotCode, kUnlistedHistoryMask};
}

} // namespace qvt
