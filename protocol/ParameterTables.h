// The drive's vocabulary as data: what each parameter number names, where the bit fields of the single
// registers and of the entries sit, which registers have no extended command, and what the code byte of a
// reply or of a history slot means. Each table is written once here and used by every operation that
// needs it: the read and the write share the number space and the field tables.
#pragma once

#include "data/SData.h"

#include <cstdint>

namespace qvt {

// ---- Registers with a fixed role (read command = register number, write command = register + 0x80). ----
inline constexpr std::uint8_t kVersionRegister = 1;     // high byte: drive variant; low byte: history format
inline constexpr std::uint8_t kEntryLowRegister = 6;    // field 0 of the selected entry, low half
inline constexpr std::uint8_t kEntryHighRegister = 7;   // field 0 of the selected entry, high half
inline constexpr std::uint8_t kEntryFieldsRegister = 8; // fields 1 to 6 of the selected entry
inline constexpr std::uint8_t kIdentificationRegister = 10;
inline constexpr std::uint8_t kIndexedValueRegister = 11;
inline constexpr std::uint8_t kIndexRegister = 26; // the entry select writes the index here
inline constexpr std::uint8_t kCounterLowRegister = 31;
inline constexpr std::uint8_t kCounterHighRegister = 111;
inline constexpr std::uint8_t kModeRegister = 53;
inline constexpr std::uint8_t kLocationPointerRegister = 72;
inline constexpr std::uint8_t kStatusRegister = 88;
inline constexpr std::uint8_t kCommandRegister = 114;

// ---- Command bytes. ----
inline constexpr std::uint8_t kWriteCommandBase = 0x80;
inline constexpr std::uint8_t kExtendedCommand = 0x7E;
inline constexpr std::uint8_t kLocationRead =
    0x7F; // also the extended sub-command of the 8-bit location read

constexpr std::uint8_t WriteCommand(std::uint8_t reg) {
    return static_cast<std::uint8_t>(kWriteCommandBase + reg);
}

// ---- The parameter number space. ----
enum class ParameterKind : std::uint8_t {
    Register,                 // a whole register: number - base
    IndexedValue,             // a value behind the index register: index number - base
    EntryField,               // entry (number - base) / 100, field number % 100, by the entry field table
    RegisterField,            // a bit field of a single register, by the register field table
    Counter,                  // 32 bits: register 31 the low half, register 111 the high half
    Mode,                     // 4 or 6 by bit 0 of register 53
    IndirectLocation,         // the 16-bit location that register 72 names
    IndirectExtendedLocation, // the 8-bit location that register 72's low byte names
    Identification,           // the variant tag
    Status,                   // the condition bits of the status register's reply
    ExtendedWriteSwitch,      // write only: arms the extended write flag
    VersionHighByte,          // register 1, high byte
    HistorySize,              // register 1, low byte; decides the number of history records
    Command,                  // write only: command 1 to register 114
    Zero,                     // always 0
    HistoryCountValue,        // the number of history records known to the process
    ExtendedLocation,         // 8-bit location number - base
    WideLocation,             // 16-bit location 0xFF00 + (number - base)
};

struct NumberRange {
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t base;
    ParameterKind kind;
};

// Numbers between the rows name nothing. The service block at the top is also known by its signed 16-bit
// form (65000 is -536); only the low 16 bits of a caller's number count.
inline constexpr NumberRange kNumberSpace[] = {
    {1000, 1127, 1000, ParameterKind::Register},
    {1130, 1159, 1130, ParameterKind::IndexedValue},
    {2000, 3000, 2000, ParameterKind::EntryField}, // entries 0 to 10 (entry 10 has field 0 only)
    {3100, 3141, 0, ParameterKind::RegisterField},
    {3150, 3150, 0, ParameterKind::Counter},
    {3151, 3151, 0, ParameterKind::Mode},
    {3160, 3167, 0, ParameterKind::RegisterField},
    {3300, 3300, 0, ParameterKind::IndirectLocation},
    {3301, 3301, 0, ParameterKind::IndirectExtendedLocation},
    {4100, 4899, 3000, ParameterKind::EntryField}, // entries 11 to 18
    {65000, 65000, 0, ParameterKind::Identification},
    {65001, 65001, 0, ParameterKind::Status},
    {65002, 65002, 0, ParameterKind::ExtendedWriteSwitch},
    {65003, 65003, 0, ParameterKind::VersionHighByte},
    {65004, 65004, 0, ParameterKind::HistorySize},
    {65009, 65009, 0, ParameterKind::Command},
    {65010, 65010, 0, ParameterKind::Zero},
    {65011, 65011, 0, ParameterKind::HistoryCountValue},
    {65024, 65279, 65024, ParameterKind::ExtendedLocation},
    {65280, 65535, 65280, ParameterKind::WideLocation},
};

const NumberRange* SearchNumber(std::uint16_t number);
// The first row, the whole registers, holds the commonest numbers by far: it is tried before the search.
inline const NumberRange* FindNumber(std::uint16_t number) {
    if (number >= kNumberSpace[0].first && number <= kNumberSpace[0].last) return &kNumberSpace[0];
    return SearchNumber(number);
}

// ---- Bit fields. ----
enum class DataByte : std::uint8_t { Low, High };

struct BitField {
    DataByte byte;
    std::uint8_t shift;
    std::uint8_t width;
};

// The field's value, shifted down to bit 0.
std::uint16_t ExtractField(BitField field, std::uint8_t low, std::uint8_t high);
// Puts the field's width of low bits of value into place; every other bit keeps its value.
void InsertField(BitField field, std::uint64_t value, std::uint8_t& low, std::uint8_t& high);

struct RegisterField {
    std::uint16_t number;
    std::uint8_t reg;
    BitField bits;
    TD_TYPE readType; // TD_BYTE or TD_WORD
};

inline constexpr RegisterField kRegisterFields[] = {
    {3100, 108, {DataByte::Low, 0, 8}, TD_BYTE},  {3101, 108, {DataByte::High, 0, 8}, TD_BYTE},
    {3110, 104, {DataByte::Low, 0, 2}, TD_WORD},  {3111, 104, {DataByte::Low, 2, 2}, TD_WORD},
    {3112, 104, {DataByte::Low, 4, 2}, TD_WORD},  {3113, 104, {DataByte::Low, 6, 2}, TD_WORD},
    {3114, 104, {DataByte::High, 0, 2}, TD_WORD}, {3115, 104, {DataByte::High, 2, 3}, TD_WORD},
    {3116, 104, {DataByte::High, 5, 3}, TD_WORD}, {3120, 25, {DataByte::Low, 0, 3}, TD_WORD},
    {3121, 25, {DataByte::Low, 4, 4}, TD_WORD},   {3130, 18, {DataByte::Low, 0, 1}, TD_WORD},
    {3131, 18, {DataByte::Low, 1, 1}, TD_WORD},   {3132, 18, {DataByte::Low, 2, 1}, TD_WORD},
    {3133, 18, {DataByte::Low, 3, 1}, TD_WORD},   {3134, 18, {DataByte::Low, 4, 1}, TD_WORD},
    {3135, 18, {DataByte::Low, 5, 1}, TD_WORD},   {3136, 18, {DataByte::Low, 6, 1}, TD_WORD},
    {3140, 105, {DataByte::Low, 0, 8}, TD_WORD},  {3141, 105, {DataByte::High, 0, 8}, TD_WORD},
    {3160, 69, {DataByte::Low, 0, 2}, TD_WORD},   {3161, 69, {DataByte::Low, 2, 2}, TD_WORD},
    {3162, 69, {DataByte::Low, 4, 2}, TD_WORD},   {3163, 69, {DataByte::Low, 6, 2}, TD_WORD},
    {3164, 69, {DataByte::High, 0, 2}, TD_WORD},  {3165, 69, {DataByte::High, 2, 2}, TD_WORD},
    {3166, 69, {DataByte::High, 4, 2}, TD_WORD},  {3167, 69, {DataByte::High, 6, 2}, TD_WORD},
};

const RegisterField* FindRegisterField(std::uint16_t number);

// How the registers that hold bit fields are written back.
struct FieldRegister {
    std::uint8_t reg;
    bool writable;
    bool highByteWrittenAsZero; // the drive keeps nothing in the high byte of these
    bool hasExtendedCommand;    // whether an armed extended write turns into the register's extended command
};

inline constexpr FieldRegister kFieldRegisters[] = {
    {108, true, false, true}, {104, true, false, true},   {25, true, true, true},
    {18, true, true, true},   {105, false, false, false}, {69, true, false, false},
};

const FieldRegister* FindFieldRegister(std::uint8_t reg);

// Entries: field 0 spans registers 6 and 7; fields 1 to 6 are bit fields of register 8, listed here in
// order from field 1. Fields 7 to 99 do not exist.
inline constexpr int kEntryWideField = 0;
inline constexpr int kEntryLastField = 6;
inline constexpr BitField kEntryBitFields[kEntryLastField] = {
    {DataByte::Low, 0, 2}, {DataByte::Low, 2, 1}, {DataByte::Low, 3, 1},
    {DataByte::Low, 4, 2}, {DataByte::Low, 6, 2}, {DataByte::High, 0, 2},
};

// Registers 0 to 127 whose number (1000 + register) has no extended command: an armed extended write of
// them sends nothing.
inline constexpr std::uint8_t kRegistersWithoutExtendedCommand[] = {
    16, 19,  20,  21,  31,  44,  64,  67,  69,  70,  72,  79,  80,  85,  86,
    87, 105, 109, 110, 111, 113, 114, 115, 116, 117, 118, 119, 120, 121,
};

bool HasExtendedCommand(std::uint8_t reg);

// ---- Reply code byte. ----
inline constexpr std::uint8_t kAcceptedCode = 0x00; // accepted, no condition
inline constexpr std::uint8_t kBusyCode = 0x41;     // A: the drive asks for the same request again
inline constexpr std::uint8_t kRepeatCode = 0x47;   // G: likewise
// The write of register 113: the one command that the codes 0x40 and 0x43 accept rather than refuse.
inline constexpr std::uint8_t kRegister113WriteCommand = 0xF1;

enum class ReplyClass : std::uint8_t {
    Accepted,
    Refused,
    AcceptedOnlyForRegister113Write, // accepted when the request was kRegister113WriteCommand, else refused
};

struct ReplyCode {
    std::uint8_t code;
    ReplyClass kind;
    std::uint32_t statusBit;
};

// Condition codes (0xE1 to 0xEE) deliver their data and report a condition in the status word.
inline constexpr ReplyCode kReplyCodes[] = {
    {kAcceptedCode, ReplyClass::Accepted, 0},
    {0x40, ReplyClass::AcceptedOnlyForRegister113Write, 0},
    {0x43, ReplyClass::AcceptedOnlyForRegister113Write, 0},
    {0x46, ReplyClass::Refused, 0},
    {0x4A, ReplyClass::Refused, 0},
    {0xE1, ReplyClass::Accepted, 0x00000001},
    {0xE2, ReplyClass::Accepted, 0x00000002},
    {0xE3, ReplyClass::Accepted, 0x00000004},
    {0xE4, ReplyClass::Accepted, 0x00000008},
    {0xE5, ReplyClass::Accepted, 0x00000010},
    {0xE6, ReplyClass::Accepted, 0x00000020},
    {0xEC, ReplyClass::Accepted, 0x00000040},
    {0xED, ReplyClass::Accepted, 0x00000080},
    {0xEE, ReplyClass::Accepted, 0x00000100},
};
// Any code not in the table: accepted, with this bit.
inline constexpr ReplyCode kUnlistedReplyCode = {0, ReplyClass::Accepted, 0x00008000};

const ReplyCode& ClassifyReplyCode(std::uint8_t code);
// Whether the drive sends this code in a reply: the table's codes, busy and repeat.
bool IsDriveReplyCode(std::uint8_t code);

// Added to the status word by a read of the status parameter when the status register's word is 0.
inline constexpr std::uint32_t kStatusIdleBit = 0x00000200;
inline constexpr std::uint32_t kStatusIdleBitVariantA = 0x00100000;

// ---- History slots. ----
struct HistoryCode {
    std::uint8_t slotCode;
    std::uint8_t number;
    std::uint16_t mask;
};

// The masks use the bits of the status word: the condition codes keep their condition bits, 0xC4 takes
// the idle bit.
inline constexpr HistoryCode kHistoryCodes[] = {
    {0xE1, 1, 0x0001},  {0xE2, 2, 0x0002},  {0xE3, 3, 0x0004},  {0xE4, 4, 0x0008},  {0xE5, 5, 0x0010},
    {0xE6, 6, 0x0020},  {0xEC, 7, 0x0040},  {0xED, 8, 0x0080},  {0xEE, 9, 0x0100},  {0xC4, 10, 0x0200},
    {0x8A, 11, 0x0400}, {0x01, 12, 0x0800}, {0xBF, 13, 0x1000}, {0xC0, 14, 0x2000},
};
inline constexpr std::uint8_t kEmptySlotCode = 0x00;
// Any other nonzero code: its own number, this mask.
inline constexpr std::uint16_t kUnlistedHistoryMask = 0x8000;

HistoryCode HistoryCodeOf(std::uint8_t slotCode);

} // namespace qvt
