// The parameter read: each number of the space maps onto a fixed sequence of exchanges.
#include "protocol/QvtProtocol.h"

#include "data/SData.h"
#include "protocol/ParameterTables.h"

namespace {

using qvt::ParameterKind;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;
constexpr int kRefused = QvtProtocol::kOutcomeRefused;

// Variant tags, lowest byte the first character.
constexpr std::uint32_t Tag(const char (&text)[5]) {
    return std::uint32_t{static_cast<unsigned char>(text[0])} |
           std::uint32_t{static_cast<unsigned char>(text[1])} << 8 |
           std::uint32_t{static_cast<unsigned char>(text[2])} << 16 |
           std::uint32_t{static_cast<unsigned char>(text[3])} << 24;
}
constexpr std::uint32_t kTagVariant5 = Tag("QVT5");
constexpr std::uint32_t kTagVariant9 = Tag("QVT9");
constexpr std::uint32_t kTagVariantA = Tag("QVTa");

// Register 1's high byte: 3 to 39 is a drive of variant 9.
bool IsVariant9Version(std::uint8_t versionHighByte) {
    return versionHighByte >= 3 && versionHighByte <= 39;
}

void Assign(SData& value, std::uint8_t byte) {
    value = static_cast<unsigned char>(byte);
}
void Assign(SData& value, std::uint16_t word) {
    value = static_cast<unsigned short>(word);
}
void Assign(SData& value, std::uint32_t dword) {
    value = static_cast<unsigned long>(dword);
}

std::uint32_t Combine(std::uint16_t low, std::uint16_t high) {
    return std::uint32_t{high} << 16 | low;
}

// Two registers holding the low and the high half of one 32-bit value.
int ReadSplitValue(QvtProtocol& engine, std::uint8_t lowRegister, std::uint8_t highRegister, SData& value) {
    int outcome = engine.ReadRegister(lowRegister, QvtProtocol::Next::ReadFollows);
    if (outcome != kSuccess) return outcome;
    const std::uint16_t low = engine.ReplyWord();
    outcome = engine.ReadRegister(highRegister);
    if (outcome != kSuccess) return outcome;
    Assign(value, Combine(low, engine.ReplyWord()));
    return kSuccess;
}

int ReadEntryField(QvtProtocol& engine, int entry, int field, SData& value) {
    int outcome = engine.SelectEntry(static_cast<std::uint8_t>(entry));
    if (outcome != kSuccess) return outcome;
    if (field == qvt::kEntryWideField)
        return ReadSplitValue(engine, qvt::kEntryLowRegister, qvt::kEntryHighRegister, value);
    if (field > qvt::kEntryLastField) return kRefused;
    outcome = engine.ReadRegister(qvt::kEntryFieldsRegister);
    if (outcome != kSuccess) return outcome;
    Assign(value, qvt::ExtractField(qvt::kEntryBitFields[field - 1], engine.Reply[1], engine.Reply[2]));
    return kSuccess;
}

int ReadRegisterField(QvtProtocol& engine, std::uint16_t number, SData& value) {
    const qvt::RegisterField* field = qvt::FindRegisterField(number);
    if (field == nullptr) return kRefused;
    const int outcome = engine.ReadRegister(field->reg);
    if (outcome != kSuccess) return outcome;
    const std::uint16_t bits = qvt::ExtractField(field->bits, engine.Reply[1], engine.Reply[2]);
    if (field->readType == TD_BYTE)
        Assign(value, static_cast<std::uint8_t>(bits));
    else
        Assign(value, bits);
    return kSuccess;
}

int ReadIdentification(QvtProtocol& engine, SData& value) {
    // A drive of variant a says so in register 10; the others do not, and some do not answer at all, so
    // any failure here just leads on to the version register.
    if (engine.ReadRegister(qvt::kIdentificationRegister) == kSuccess && engine.Reply[1] == 1) {
        Assign(value, kTagVariantA);
        QvtProtocol::VariantA = 1;
        return kSuccess;
    }
    const int outcome = engine.ReadRegister(qvt::kVersionRegister);
    if (outcome != kSuccess) return outcome;
    const bool variant9 = IsVariant9Version(engine.Reply[2]);
    Assign(value, variant9 ? kTagVariant9 : kTagVariant5);
    QvtProtocol::Variant9 = variant9 ? 1 : 0;
    QvtProtocol::VariantA = 0;
    return kSuccess;
}

int ReadStatus(QvtProtocol& engine, SData& value) {
    int outcome = engine.ReadRegister(qvt::kStatusRegister);
    if (outcome != kSuccess) return outcome;
    if (engine.ReplyWord() == 0)
        engine.StatusWord |= QvtProtocol::VariantA == 1 ? qvt::kStatusIdleBitVariantA : qvt::kStatusIdleBit;
    Assign(value, engine.StatusWord);
    // The value stands even when this second exchange fails.
    outcome = engine.ReadRegister(qvt::kVersionRegister);
    if (outcome != kSuccess) return outcome;
    if (IsVariant9Version(engine.Reply[2])) QvtProtocol::Variant9 = 1;
    return kSuccess;
}

int ReadHistorySize(QvtProtocol& engine, SData& value) {
    const int outcome = engine.ReadRegister(qvt::kVersionRegister);
    if (outcome != kSuccess) return outcome;
    // Version 100 from format 31 on keeps the short history.
    const bool shortHistory = engine.Reply[2] == 100 && engine.Reply[1] >= 31;
    QvtProtocol::HistoryCount = shortHistory ? 64 : 168;
    Assign(value, static_cast<std::uint8_t>(engine.Reply[1]));
    return kSuccess;
}

} // namespace

int QvtProtocol::ReadParameter(std::int32_t number, std::int32_t /*subIndex*/, SData* value) {
    ResetLine();
    if (value == nullptr) return kOutcomeRefused;
    const auto parameter = static_cast<std::uint16_t>(number & 0xFFFF);
    const qvt::NumberRange* range = qvt::FindNumber(parameter);
    if (range == nullptr) return kOutcomeRefused;
    const int offset = parameter - range->base;
    int outcome = kOutcomeSuccess;

    switch (range->kind) {
    case ParameterKind::Register:
        outcome = ReadRegister(static_cast<std::uint8_t>(offset));
        if (outcome == kOutcomeSuccess) Assign(*value, ReplyWord());
        return outcome;
    case ParameterKind::IndexedValue:
        outcome = SelectEntry(static_cast<std::uint8_t>(offset));
        if (outcome == kOutcomeSuccess) outcome = ReadRegister(qvt::kIndexedValueRegister);
        if (outcome == kOutcomeSuccess) Assign(*value, ReplyWord());
        return outcome;
    case ParameterKind::EntryField:
        return ReadEntryField(*this, offset / 100, parameter % 100, *value);
    case ParameterKind::RegisterField:
        return ReadRegisterField(*this, parameter, *value);
    case ParameterKind::Counter:
        return ReadSplitValue(*this, qvt::kCounterLowRegister, qvt::kCounterHighRegister, *value);
    case ParameterKind::Mode:
        outcome = ReadRegister(qvt::kModeRegister);
        if (outcome == kOutcomeSuccess)
            Assign(*value, static_cast<std::uint16_t>((Reply[1] & 1) != 0 ? 6 : 4));
        return outcome;
    case ParameterKind::IndirectLocation:
        outcome = ReadRegister(qvt::kLocationPointerRegister);
        if (outcome == kOutcomeSuccess) outcome = ReadLocation(ReplyWord());
        if (outcome == kOutcomeSuccess) Assign(*value, ReplyWord());
        return outcome;
    case ParameterKind::IndirectExtendedLocation:
        outcome = ReadRegister(qvt::kLocationPointerRegister);
        if (outcome == kOutcomeSuccess) outcome = ReadExtendedLocation(Reply[1]);
        if (outcome == kOutcomeSuccess) Assign(*value, ReplyWord());
        return outcome;
    case ParameterKind::Identification:
        return ReadIdentification(*this, *value);
    case ParameterKind::Status:
        return ReadStatus(*this, *value);
    case ParameterKind::VersionHighByte:
        outcome = ReadRegister(qvt::kVersionRegister);
        if (outcome == kOutcomeSuccess) Assign(*value, static_cast<std::uint8_t>(Reply[2]));
        return outcome;
    case ParameterKind::HistorySize:
        return ReadHistorySize(*this, *value);
    case ParameterKind::Zero:
        Assign(*value, std::uint32_t{0});
        return kOutcomeSuccess;
    case ParameterKind::HistoryCountValue:
        Assign(*value, static_cast<std::uint16_t>(HistoryCount.load() & 0xFFFF));
        return kOutcomeSuccess;
    case ParameterKind::ExtendedLocation:
        outcome = ReadExtendedLocation(static_cast<std::uint8_t>(offset));
        if (outcome == kOutcomeSuccess) Assign(*value, ReplyWord());
        return outcome;
    case ParameterKind::WideLocation:
        outcome = ReadLocation(static_cast<std::uint16_t>(0xFF00 + offset));
        if (outcome != kOutcomeSuccess) return outcome;
        // Drives of variant 5 keep only a byte in these locations; the high byte is not theirs.
        if (VariantA == 1 || Variant9 == 1)
            Assign(*value, ReplyWord());
        else
            Assign(*value, static_cast<std::uint16_t>(Reply[1]));
        return kOutcomeSuccess;
    case ParameterKind::ExtendedWriteSwitch:
    case ParameterKind::Command:
        break; // written, never read
    }
    return kOutcomeRefused;
}
