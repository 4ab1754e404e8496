// The history transfer: the drive keeps a ring of codes in its locations; the engine copies it, slot by
// slot, into History whenever the host asks for the slice at offset 0, and hands out slices of that copy.
#include "protocol/QvtProtocol.h"

#include "protocol/ParameterTables.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;
constexpr int kRefused = QvtProtocol::kOutcomeRefused;

// Locations 0 and 1 each hold a header: a valid one carries its mark in the high byte and the first slot
// to fetch in the low byte. Location 0 is tried first.
constexpr std::uint8_t kFirstHeaderLocation = 0;
constexpr std::uint8_t kFirstHeaderMark = 0x55;
constexpr std::uint8_t kSecondHeaderLocation = 1;
constexpr std::uint8_t kSecondHeaderMark = 0xAA;
constexpr unsigned char kSliceEndMark = 0xAA;
constexpr int kLastLocation = 255;

// Record layout: number at 0, mask (low byte first) at 2, the slot's data high byte at 6.
constexpr std::size_t kRecordNumber = 0;
constexpr std::size_t kRecordMask = 2;
constexpr std::size_t kRecordHighByte = 6;

std::int32_t OffsetOf(const unsigned char* outgoing) {
    const std::uint32_t bits = std::uint32_t{outgoing[1]} | std::uint32_t{outgoing[2]} << 8 |
                               std::uint32_t{outgoing[3]} << 16 | std::uint32_t{outgoing[4]} << 24;
    return static_cast<std::int32_t>(bits);
}

void FillRecord(unsigned char* record, std::uint8_t slotCode, std::uint8_t highByte) {
    record[kRecordHighByte] = highByte;
    if (slotCode == qvt::kEmptySlotCode) return;
    const qvt::HistoryCode code = qvt::HistoryCodeOf(slotCode);
    record[kRecordNumber] = code.number;
    record[kRecordMask] = static_cast<unsigned char>(code.mask & 0xFF);
    record[kRecordMask + 1] = static_cast<unsigned char>(code.mask >> 8);
}

int RefreshHistory(QvtProtocol& engine) {
    std::memset(engine.History, 0, sizeof engine.History);
    int outcome = engine.ReadExtendedLocation(kFirstHeaderLocation);
    if (outcome != kSuccess) return outcome;
    if (engine.Reply[2] != kFirstHeaderMark) {
        outcome = engine.ReadExtendedLocation(kSecondHeaderLocation);
        if (outcome != kSuccess) return outcome;
        if (engine.Reply[2] != kSecondHeaderMark) return kRefused;
    }
    const int start = engine.Reply[1];
    // Only a read of the history size sets the count, to 64 or 168; the clamp keeps any other value of
    // the shared variable from reaching past History.
    const int count = std::clamp<int>(QvtProtocol::HistoryCount.load(), 0, QvtProtocol::kHistoryRecordCount);
    // The ring is the top count locations: from the start slot up to 255, then on from 256 - count.
    // Every slot is read whatever the slot before it holds; the last read ends the run.
    for (int i = 0; i < count; ++i) {
        const int slot = start + i <= kLastLocation ? start + i : start + i - count;
        const auto next = i + 1 < count ? QvtProtocol::Next::ReadFollows : QvtProtocol::Next::Waits;
        outcome = engine.ReadExtendedLocation(static_cast<std::uint8_t>(slot), next);
        if (outcome != kSuccess) return outcome;
        FillRecord(engine.History + i * QvtProtocol::kHistoryRecordSize, engine.Reply[1], engine.Reply[2]);
    }
    return kSuccess;
}

} // namespace

int QvtProtocol::ExchangePacket(short /*commandNumber*/, unsigned char* outgoing,
                                std::int32_t /*outgoingLength*/, unsigned char* incoming,
                                std::int32_t* incomingLength) {
    if (outgoing == nullptr) return kOutcomeRefused;
    const std::int32_t offset = OffsetOf(outgoing);
    ResetLine();
    if (incoming == nullptr || incomingLength == nullptr) return kOutcomeRefused;
    const std::int64_t length = *incomingLength;
    // The slice is length - 1 bytes of History and the end mark.
    if (offset < 0 || length < 1 || std::int64_t{offset} + length - 1 > std::int64_t{kHistorySize})
        return kOutcomeRefused;
    if (offset == 0) {
        const int outcome = RefreshHistory(*this);
        if (outcome != kOutcomeSuccess) return outcome;
    }
    std::memset(incoming, 0, static_cast<std::size_t>(length));
    std::memcpy(incoming, History + offset, static_cast<std::size_t>(length - 1));
    incoming[length - 1] = kSliceEndMark;
    return kOutcomeSuccess;
}
