// The parameter write: whole registers and indexed values in one frame, bit fields by reading the register,
// replacing the field's bits and writing the register back. An armed ExtendedWrite turns the next write of
// most numbers into the register's extended command instead of a value.
#include "protocol/QvtProtocol.h"

#include "data/SData.h"
#include "protocol/ParameterTables.h"

#include <cmath>
#include <optional>

namespace {

using qvt::ParameterKind;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;
constexpr int kRefused = QvtProtocol::kOutcomeRefused;

// The value as the frames take it: the double truncated toward zero; its low bits go on the line in two's
// complement. No value for an untyped SData, nor for a number that no frame can carry (not a number, an
// infinity, a magnitude of 2^63 or more): sending such a value as 0 would write what the host never asked
// for.
std::optional<std::int64_t> ValueOf(const SData& data) {
    const TD_TYPE type = data.GetType();
    if (type < TD_CHAR || type > TD_HEX32) return std::nullopt;
    double number = 0.0;
    data.GetData(number);
    if (!(std::fabs(number) < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::uint8_t Byte(std::uint64_t value, int index) {
    return static_cast<std::uint8_t>(value >> (8 * index));
}

// Registers and indexed values take a truth value as all ones.
std::uint16_t RegisterWord(const SData& data, std::int64_t value) {
    const auto word = static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFF);
    if (data.GetType() == TD_BOOL) return word != 0 ? 0xFFFF : 0;
    return word;
}

int ExtendedCommand(QvtProtocol& engine, std::uint8_t reg) {
    return engine.Exchange(qvt::kExtendedCommand, qvt::WriteCommand(reg), 0);
}

// The registers of the single bit fields are written with the same frame twice; the second goes out only
// when the drive accepted the first, and its outcome is the write's.
int SendTwice(QvtProtocol& engine, std::uint8_t command, std::uint8_t low, std::uint8_t high) {
    const int outcome = engine.Exchange(command, low, high);
    if (outcome != kSuccess) return outcome;
    return engine.Transact();
}

int WriteRegister(QvtProtocol& engine, std::uint8_t reg, const SData& data) {
    if (engine.ExtendedWrite != 0) {
        engine.ExtendedWrite = 0;
        if (!qvt::HasExtendedCommand(reg)) return kSuccess;
        return ExtendedCommand(engine, reg);
    }
    const auto value = ValueOf(data);
    if (!value) return kRefused;
    const std::uint16_t word = RegisterWord(data, *value);
    return engine.Exchange(qvt::WriteCommand(reg), Byte(word, 0), Byte(word, 1));
}

int WriteIndexedValue(QvtProtocol& engine, std::uint8_t index, const SData& data) {
    const auto value = ValueOf(data);
    if (!value) return kRefused;
    const int outcome = engine.SelectEntry(index);
    if (outcome != kSuccess) return outcome;
    const std::uint16_t word = RegisterWord(data, *value);
    return engine.Exchange(qvt::WriteCommand(qvt::kIndexedValueRegister), Byte(word, 0), Byte(word, 1));
}

int WriteEntryField(QvtProtocol& engine, int entry, int field, const SData& data) {
    const bool extended = engine.ExtendedWrite != 0;
    const bool usesValue = !extended && field <= qvt::kEntryLastField;
    const auto value = ValueOf(data);
    if (usesValue && !value) return kRefused;

    int outcome = engine.SelectEntry(static_cast<std::uint8_t>(entry));
    // A failed select leaves the flag armed: it is looked at only once the entry is selected.
    if (outcome != kSuccess) return outcome;
    if (extended) {
        engine.ExtendedWrite = 0;
        if (field == qvt::kEntryWideField) {
            outcome = ExtendedCommand(engine, qvt::kEntryLowRegister);
            if (outcome != kSuccess) return outcome;
            return ExtendedCommand(engine, qvt::kEntryHighRegister);
        }
        if (field > qvt::kEntryLastField) return kRefused;
        return ExtendedCommand(engine, qvt::kEntryFieldsRegister);
    }
    if (field > qvt::kEntryLastField) return kRefused;

    const auto bits = static_cast<std::uint64_t>(*value);
    if (field == qvt::kEntryWideField) {
        outcome = engine.Exchange(qvt::WriteCommand(qvt::kEntryLowRegister), Byte(bits, 0), Byte(bits, 1));
        if (outcome != kSuccess) return outcome;
        return engine.Exchange(qvt::WriteCommand(qvt::kEntryHighRegister), Byte(bits, 2), Byte(bits, 3));
    }
    outcome = engine.ReadRegister(qvt::kEntryFieldsRegister);
    if (outcome != kSuccess) return outcome;
    std::uint8_t low = engine.Reply[1];
    std::uint8_t high = engine.Reply[2];
    qvt::InsertField(qvt::kEntryBitFields[field - 1], bits, low, high);
    return engine.Exchange(qvt::WriteCommand(qvt::kEntryFieldsRegister), low, high);
}

int WriteRegisterField(QvtProtocol& engine, const qvt::RegisterField& field, const qvt::FieldRegister& target,
                       const SData& data) {
    if (target.hasExtendedCommand && engine.ExtendedWrite != 0) {
        engine.ExtendedWrite = 0;
        return ExtendedCommand(engine, field.reg);
    }
    const auto value = ValueOf(data);
    if (!value) return kRefused;
    const int outcome = engine.ReadRegister(field.reg);
    if (outcome != kSuccess) return outcome;
    std::uint8_t low = engine.Reply[1];
    std::uint8_t high = target.highByteWrittenAsZero ? 0 : engine.Reply[2];
    qvt::InsertField(field.bits, static_cast<std::uint64_t>(*value), low, high);
    return SendTwice(engine, qvt::WriteCommand(field.reg), low, high);
}

// Numbers that cannot be written: refused, and an armed extended write is dropped.
int RefuseWrite(QvtProtocol& engine) {
    engine.ExtendedWrite = 0;
    return kRefused;
}

} // namespace

int QvtProtocol::WriteParameter(std::int32_t number, std::int32_t /*subIndex*/, const SData* value) {
    ResetLine();
    if (value == nullptr) return kOutcomeRefused;
    const auto parameter = static_cast<std::uint16_t>(number & 0xFFFF);
    const qvt::NumberRange* range = qvt::FindNumber(parameter);
    if (range == nullptr) return RefuseWrite(*this);
    const int offset = parameter - range->base;

    switch (range->kind) {
    case ParameterKind::Register:
        return WriteRegister(*this, static_cast<std::uint8_t>(offset), *value);
    case ParameterKind::IndexedValue:
        return WriteIndexedValue(*this, static_cast<std::uint8_t>(offset), *value);
    case ParameterKind::EntryField:
        return WriteEntryField(*this, offset / 100, parameter % 100, *value);
    case ParameterKind::RegisterField: {
        const qvt::RegisterField* field = qvt::FindRegisterField(parameter);
        const qvt::FieldRegister* target = field != nullptr ? qvt::FindFieldRegister(field->reg) : nullptr;
        if (target == nullptr || !target->writable) return RefuseWrite(*this);
        return WriteRegisterField(*this, *field, *target, *value);
    }
    case ParameterKind::ExtendedWriteSwitch: {
        const auto switchValue = ValueOf(*value);
        if (!switchValue) return kOutcomeRefused;
        ExtendedWrite = (static_cast<std::uint64_t>(*switchValue) & 0xFFFF) != 0 ? 1 : 0;
        return kOutcomeSuccess;
    }
    case ParameterKind::Command:
        return Exchange(qvt::WriteCommand(qvt::kCommandRegister), 0x01, 0x00);
    case ParameterKind::Counter:
    case ParameterKind::Mode:
    case ParameterKind::IndirectLocation:
    case ParameterKind::IndirectExtendedLocation:
    case ParameterKind::Identification:
    case ParameterKind::Status:
    case ParameterKind::VersionHighByte:
    case ParameterKind::HistorySize:
    case ParameterKind::Zero:
    case ParameterKind::HistoryCountValue:
    case ParameterKind::ExtendedLocation:
    case ParameterKind::WideLocation:
        break; // read only
    }
    return RefuseWrite(*this);
}
