// What the library knows of the drive's numbers to tell them in words: the condition bits of the status
// parameter, the history's records and the meaning of their numbers, the parameters that hold 32 bits,
// and the identification numbers.
#pragma once

#include "qvtdevice/Drive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvtdevice {

inline constexpr int kVariantNumber = 65000;        // the variant tag, four characters, first in the low byte
inline constexpr int kStatusNumber = 65001;         // the status bits
inline constexpr int kExtendedWriteNumber = 65002;  // arms the extended write of the next number
inline constexpr int kCommandNumber = 65009;        // the command of register 114
inline constexpr int kFirmwareSeriesNumber = 65003; // register 1, high byte
inline constexpr int kFirmwareRevisionNumber = 65004; // register 1, low byte; sets the history size
inline constexpr int kHistorySizeNumber = 65011;      // records in the drive's history, once 65004 was read
// The 16-bit locations 0xFF00 to 0xFFFF: a word on QVT9 and QVTa, a byte on QVT5.
inline constexpr int kFirstWideLocationNumber = 65280;
inline constexpr int kLastWideLocationNumber = 65535;
// A record of the history as the object's History member gives it, kHistoryRecordSize bytes each: the
// event's number (0 in an empty record), its mask (low byte first) and its data byte at these offsets.
inline constexpr int kHistoryRecordSize = 32;
inline constexpr int kHistoryRecordNumberAt = 0;
inline constexpr int kHistoryRecordMaskAt = 2;
inline constexpr int kHistoryRecordDataAt = 6;

struct StatusBit {
    std::uint32_t bit;
    const char* name;
};
// Every bit the status parameter can carry, lowest first.
const std::vector<StatusBit>& StatusBits();

// The history record's number and mask in words: "condition E3", "code C4".
std::string HistoryMeaning(unsigned number, unsigned mask);

// The events among the first records of the history's bytes, each with its place and meaning.
std::vector<HistoryRecord> HistoryEvents(const std::vector<std::uint8_t>& bytes, int records);

// The entry fields 0 (2000, 2100, ... 3000, 4100, ... 4800) are 32 bits wide: written as double words.
bool HoldsDoubleWord(int number);

// How many bits a write of the number sets: 16 for a register, an indexed value and the service numbers
// that take a write (65002, 65009), 32 for an entry's field 0, the field's width for a bit field; 0 for a
// number no write changes (the engine refuses those without a value reaching the drive). The engine keeps
// a field's low bits of whatever it is given; a host refuses what does not fit before anything is sent.
int WritableBits(int number);

// The four characters of the variant tag.
std::string VariantTag(std::uint32_t value);

} // namespace qvtdevice
