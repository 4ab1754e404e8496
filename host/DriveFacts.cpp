#include "host/DriveFacts.h"

#include <cstdio>
#include <iterator>

namespace qvtdevice {

namespace {

// The history numbers 10 to 14 stand for these reply codes.
constexpr unsigned kNamedCodes[] = {0xC4, 0x8A, 0x01, 0xBF, 0xC0};
// The numbers 1 to 9 are the conditions E1 to E6 and EC to EE.
constexpr unsigned kConditionCodes[] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xEC, 0xED, 0xEE};

// The bit fields a write can change, each with its width: the fields of registers 108, 104, 25, 18 and
// 69 (register 105's fields 3140 and 3141 are read only), and the entries' fields 1 to 6 of register 8.
struct FieldWidth {
    int first, last, bits;
};
constexpr FieldWidth kRegisterFieldWidths[] = {
    {3100, 3101, 8}, {3110, 3114, 2}, {3115, 3116, 3}, {3120, 3120, 3},
    {3121, 3121, 4}, {3130, 3136, 1}, {3160, 3167, 2},
};
constexpr int kEntryFieldWidths[] = {32, 2, 1, 1, 2, 2, 2}; // fields 0 to 6

// An entry's field: entries 0 to 10 from 2000 (entry 10 is 3000 alone), 11 to 18 from 4100.
int EntryFieldBits(int number) {
    const bool entry = (number >= 2000 && number <= 3000) || (number >= 4100 && number <= 4899);
    if (!entry) return -1;
    const int field = number % 100;
    return field < static_cast<int>(std::size(kEntryFieldWidths)) ? kEntryFieldWidths[field] : 0;
}

std::string CodeText(const char* what, unsigned code) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %02X", what, code);
    return text;
}

} // namespace

const std::vector<StatusBit>& StatusBits() {
    static const std::vector<StatusBit> bits = {
        {0x00000001, "condition E1"},
        {0x00000002, "condition E2"},
        {0x00000004, "condition E3"},
        {0x00000008, "condition E4"},
        {0x00000010, "condition E5"},
        {0x00000020, "condition E6"},
        {0x00000040, "condition EC"},
        {0x00000080, "condition ED"},
        {0x00000100, "condition EE"},
        {0x00000200, "status register 88 is 0"},
        {0x00008000, "reply code outside the table"},
        {0x00100000, "status register 88 is 0 (QVTa)"},
    };
    return bits;
}

std::string HistoryMeaning(unsigned number, unsigned mask) {
    if (number == 0) return "empty";
    if (mask == 0x8000) return CodeText("code", number) + ", not in the table";
    if (number >= 1 && number <= 9) return CodeText("condition", kConditionCodes[number - 1]);
    if (number >= 10 && number <= 14) return CodeText("code", kNamedCodes[number - 10]);
    return CodeText("code", number);
}

bool HoldsDoubleWord(int number) {
    if (number % 100 != 0) return false;
    return (number >= 2000 && number <= 3000) || (number >= 4100 && number <= 4800);
}

int WritableBits(int number) {
    if ((number >= 1000 && number <= 1127) || (number >= 1130 && number <= 1159)) return 16;
    if (const int bits = EntryFieldBits(number); bits >= 0) return bits;
    for (const FieldWidth& field : kRegisterFieldWidths)
        if (number >= field.first && number <= field.last) return field.bits;
    if (number == kExtendedWriteNumber || number == kCommandNumber) return 16;
    return 0;
}

std::string VariantTag(std::uint32_t value) {
    std::string tag;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((value >> (8 * i)) & 0xFF);
        tag += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return tag;
}

std::vector<HistoryRecord> HistoryEvents(const std::vector<std::uint8_t>& bytes, int records) {
    std::vector<HistoryRecord> events;
    for (int i = 0; i < records; ++i) {
        const std::uint8_t* record = &bytes[static_cast<std::size_t>(i) * kHistoryRecordSize];
        if (record[kHistoryRecordNumberAt] == 0) continue;
        HistoryRecord event;
        event.index = i;
        event.number = record[kHistoryRecordNumberAt];
        event.mask =
            static_cast<unsigned>(record[kHistoryRecordMaskAt] | record[kHistoryRecordMaskAt + 1] << 8);
        event.data = record[kHistoryRecordDataAt];
        event.meaning = HistoryMeaning(event.number, event.mask);
        events.push_back(std::move(event));
    }
    return events;
}

} // namespace qvtdevice
