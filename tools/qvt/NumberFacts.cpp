#include "tools/qvt/NumberFacts.h"

#include "tools/qvt/Host.h"
#include "tools/qvt/ParameterSpace.h"
#include "tools/qvt/ValueText.h"

#include <cstdio>
#include <iterator>

namespace qvt {

namespace {

// The bit fields of single registers: number, register, first bit, width. 3140 and 3141 are the bytes of
// register 105, which no write changes.
struct RegisterField {
    int number, reg, firstBit, bits;
};
constexpr RegisterField kRegisterFields[] = {
    {3100, 108, 0, 8}, {3101, 108, 8, 8}, {3110, 104, 0, 2},  {3111, 104, 2, 2},  {3112, 104, 4, 2},
    {3113, 104, 6, 2}, {3114, 104, 8, 2}, {3115, 104, 10, 3}, {3116, 104, 13, 3}, {3120, 25, 0, 3},
    {3121, 25, 4, 4},  {3130, 18, 0, 1},  {3131, 18, 1, 1},   {3132, 18, 2, 1},   {3133, 18, 3, 1},
    {3134, 18, 4, 1},  {3135, 18, 5, 1},  {3136, 18, 6, 1},   {3140, 105, 0, 8},  {3141, 105, 8, 8},
    {3160, 69, 0, 2},  {3161, 69, 2, 2},  {3162, 69, 4, 2},   {3163, 69, 6, 2},   {3164, 69, 8, 2},
    {3165, 69, 10, 2}, {3166, 69, 12, 2}, {3167, 69, 14, 2},
};

// An entry's fields 1 to 6 are bit fields of register 8 (first bit, width); field 0 is 32 bits, register 6
// the low half and register 7 the high one.
constexpr int kEntryRegister = 8;
constexpr struct { int firstBit, bits; } kEntryBitFields[] = {{0, 2}, {2, 1}, {3, 1}, {4, 2}, {6, 2}, {8, 2}};
constexpr int kIndexedValueRegister = 11;
// The 16-bit locations 0xFF00 to 0xFFFF: a word on QVT9 and QVTa, a byte on QVT5.
constexpr int kFirstWideLocation = 65280;

// The service numbers: each its bits and the register it is taken from, where it has one.
struct ServiceNumber {
    int number, bits, reg, firstBit;
};
constexpr ServiceNumber kServiceNumbers[] = {
    {65000, 32, -1, -1},  // the variant tag, four characters
    {65001, 32, 88, -1},  // the status bits, from the status register's reply
    {65002, 16, -1, -1},  // arms the extended write of the next number
    {65003, 8, 1, 8},     // the firmware series: register 1, high byte
    {65004, 8, 1, 0},     // the firmware revision: register 1, low byte
    {65009, 16, 114, -1}, // the command of register 114
    {65010, 32, -1, -1},  // always 0
    {65011, 16, -1, -1},  // the history records, once 65004 was read
};

bool EntryNumber(int number, int& entry, int& field) {
    if (number >= 2000 && number <= 3000) {
        entry = (number - 2000) / 100;
    } else if (number >= 4100 && number <= 4899) {
        entry = (number - 3000) / 100;
    } else {
        return false;
    }
    field = number % 100;
    return entry == 10 ? field == 0 : field <= static_cast<int>(std::size(kEntryBitFields));
}

std::optional<NumberFacts> Layout(int number) {
    NumberFacts facts;
    facts.number = number;
    int entry = 0, field = 0;
    if (number >= 1000 && number <= 1127) {
        facts.role = "register";
        facts.bits = 16;
        facts.registers = {number - 1000};
    } else if (number >= 1130 && number <= 1159) {
        facts.role = "indexed value";
        facts.bits = 16;
        facts.registers = {kIndexedValueRegister};
        facts.index = number - 1130;
    } else if (EntryNumber(number, entry, field)) {
        facts.role = "entry field";
        facts.entry = entry;
        facts.field = field;
        if (field == 0) {
            facts.bits = 32;
            facts.registers = {6, 7};
        } else {
            facts.bits = kEntryBitFields[field - 1].bits;
            facts.registers = {kEntryRegister};
            facts.firstBit = kEntryBitFields[field - 1].firstBit;
        }
    } else if (number == 3150) {
        facts.role = "counter";
        facts.bits = 32;
        facts.registers = {31, 111};
    } else if (number == 3151) {
        facts.role = "mode"; // 4 or 6, by bit 0 of register 53
        facts.bits = 16;
        facts.registers = {53};
    } else if (number == 3300 || number == 3301) {
        facts.role = "location"; // the location register 72 points at: 16 bits, or 8 by its low byte
        facts.bits = number == 3300 ? 16 : 8;
        facts.registers = {72};
    } else if (number >= 65024 && number <= 65535) {
        facts.role = "location"; // the drive's memory: 8-bit locations, then the top of the 16-bit ones
        facts.bits = number < kFirstWideLocation ? 8 : 16;
    } else {
        const RegisterField* registerField = nullptr;
        for (const RegisterField& candidate : kRegisterFields)
            if (candidate.number == number) registerField = &candidate;
        const ServiceNumber* service = nullptr;
        for (const ServiceNumber& candidate : kServiceNumbers)
            if (candidate.number == number) service = &candidate;
        if (registerField != nullptr) {
            facts.role = "bit field";
            facts.bits = registerField->bits;
            facts.registers = {registerField->reg};
            facts.firstBit = registerField->firstBit;
        } else if (service != nullptr) {
            facts.role = "service number";
            facts.bits = service->bits;
            if (service->reg >= 0) facts.registers = {service->reg};
            if (service->firstBit >= 0) facts.firstBit = service->firstBit;
        } else {
            return std::nullopt;
        }
    }
    return facts;
}

} // namespace

std::optional<NumberFacts> DescribeNumber(int number) {
    std::optional<NumberFacts> facts = Layout(number);
    if (!facts) return facts;
    if (const SpaceNumber* readable = FindReadable(number)) facts->readAs = readable->kind;
    facts->writable = qvtdevice::CheckWrite(number, 0, qvtdevice::ValueKind::Auto).ok();
    return facts;
}

std::vector<NumberFacts> ListNumbers(int first, int last) {
    std::vector<NumberFacts> numbers;
    for (int number = first; number <= last; ++number)
        if (auto facts = DescribeNumber(number)) numbers.push_back(*facts);
    return numbers;
}

Table FactsTable(const std::vector<NumberFacts>& numbers) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("role");
    table.AddColumn("bits", true);
    table.AddColumn("kind");
    table.AddColumn("readable");
    table.AddColumn("writable");
    table.AddColumn("registers");
    table.AddColumn("first bit", true);
    table.AddColumn("entry", true);
    table.AddColumn("field", true);
    table.AddColumn("index", true);
    const auto yesNo = [](bool yes) { return Cell{yes ? "yes" : "no", yes}; };
    const auto optional = [](const std::optional<int>& value) {
        return value ? Cell{std::to_string(*value), *value} : Cell{};
    };
    for (const NumberFacts& facts : numbers) {
        std::string registers;
        for (int reg : facts.registers)
            registers += (registers.empty() ? "" : " and ") + std::to_string(reg);
        table.AddRow({{std::to_string(facts.number), facts.number},
                      {facts.role, facts.role},
                      {std::to_string(facts.bits), facts.bits},
                      facts.readAs ? Cell{KindName(*facts.readAs), KindName(*facts.readAs)} : Cell{},
                      yesNo(facts.readAs.has_value()),
                      yesNo(facts.writable),
                      {registers, Json(facts.registers)},
                      optional(facts.firstBit),
                      optional(facts.entry),
                      optional(facts.field),
                      optional(facts.index)});
    }
    return table;
}

int DescribeNumbers(const std::vector<int>& numbers, Format format) {
    std::vector<NumberFacts> described;
    for (int number : numbers) {
        const std::optional<NumberFacts> facts = DescribeNumber(number);
        if (!facts) {
            std::fprintf(stderr, "qvt: describe: %d names no parameter (qvt list shows those that do)\n",
                         number);
            return kExitUsage;
        }
        described.push_back(*facts);
    }
    Print(FactsTable(described), format);
    return kExitSuccess;
}

int ListParameters(int first, int last, Format format) {
    Print(FactsTable(ListNumbers(first, last)), format);
    return kExitSuccess;
}

} // namespace qvt
