#include "tools/qvt/ParameterSpace.h"

#include <algorithm>

namespace qvt {

namespace {

using qvtdevice::ValueKind;

constexpr int kIndexNumber = 1026;

// The registers among 1000 to 1127 that restore does not write, and why.
struct Untouched {
    int number;
    const char* note;
};
constexpr Untouched kUntouchedRegisters[] = {
    {1001, "the drive's firmware version"},
    {1006, "the selected entry's field 0: restored through the entry's own number"},
    {1007, "the selected entry's field 0: restored through the entry's own number"},
    {1008, "the selected entry's fields 1 to 6: restored through the entry's own numbers"},
    {1010, "the drive's identification"},
    {1011, "the selected indexed value: restored through 1130 to 1159"},
    {1031, "the operating counter, low half"},
    {1088, "the status register"},
    {1111, "the operating counter, high half"},
    {1113, "the store command"},
    {1114, "the acknowledge command: 1 clears the drive's condition"},
    // Their reads are other commands (0x7E, 0x7F): the value read is not the register's.
    {1126, "its read is the extended command, not register 126"},
    {1127, "its read is a location read, not register 127"},
};

// The bit fields of single registers, and the register restore writes instead.
struct FieldRange {
    int first, last;
    ValueKind kind;
    const char* note; // null: read only
};
constexpr FieldRange kRegisterFields[] = {
    {3100, 3101, ValueKind::Byte, "a byte of register 108: restored with 1108"},
    {3110, 3116, ValueKind::Word, "a field of register 104: restored with 1104"},
    {3120, 3121, ValueKind::Word, "a field of register 25: restored with 1025"},
    {3130, 3136, ValueKind::Word, "a bit of register 18: restored with 1018"},
    {3140, 3141, ValueKind::Word, nullptr},
    {3150, 3150, ValueKind::DWord, nullptr},
    {3151, 3151, ValueKind::Word, nullptr},
    {3160, 3167, ValueKind::Word, "a field of register 69: restored with 1069"},
    {3300, 3301, ValueKind::Word, nullptr},
};

// Entries 0 to 9 are 2000 + 100 e + f, entry 10 is 3000 alone, entries 11 to 18 are 3000 + 100 e + f;
// field 0 holds 32 bits, fields 1 to 6 are bit fields of one register.
void AddEntries(std::vector<SpaceNumber>& numbers, int firstEntry, int lastEntry, int base) {
    for (int entry = firstEntry; entry <= lastEntry; ++entry) {
        const int fields = entry == 10 ? 1 : 7;
        for (int field = 0; field < fields; ++field)
            numbers.push_back({base + 100 * entry + field, field == 0 ? ValueKind::DWord : ValueKind::Word,
                               RestoreStep::EntryField, nullptr});
    }
}

std::vector<SpaceNumber> BuildSpace() {
    std::vector<SpaceNumber> numbers;
    for (int number = 1000; number <= 1127; ++number) {
        const auto untouched = std::find_if(std::begin(kUntouchedRegisters), std::end(kUntouchedRegisters),
                                            [number](const Untouched& u) { return u.number == number; });
        if (untouched != std::end(kUntouchedRegisters))
            numbers.push_back({number, ValueKind::Word, RestoreStep::None, untouched->note});
        else
            numbers.push_back({number, ValueKind::Word,
                               number == kIndexNumber ? RestoreStep::Selection : RestoreStep::Register,
                               nullptr});
    }
    for (int number = 1130; number <= 1159; ++number)
        numbers.push_back({number, ValueKind::Word, RestoreStep::IndexedValue, nullptr});
    AddEntries(numbers, 0, 10, 2000);
    for (const FieldRange& range : kRegisterFields)
        for (int number = range.first; number <= range.last; ++number)
            numbers.push_back({number, range.kind, RestoreStep::None, range.note});
    AddEntries(numbers, 11, 18, 3000);
    const std::pair<int, ValueKind> service[] = {{65000, ValueKind::DWord}, {65001, ValueKind::DWord},
                                                 {65003, ValueKind::Byte},  {65004, ValueKind::Byte},
                                                 {65010, ValueKind::DWord}, {65011, ValueKind::Word}};
    for (const auto& [number, kind] : service)
        numbers.push_back({number, kind, RestoreStep::None, nullptr});
    // The drive's memory: the 8-bit locations, then the top of the 16-bit ones.
    for (int number = 65024; number <= 65535; ++number)
        numbers.push_back({number, ValueKind::Word, RestoreStep::None, nullptr});
    return numbers;
}

} // namespace

const std::vector<SpaceNumber>& ReadableNumbers() {
    static const std::vector<SpaceNumber> numbers = BuildSpace();
    return numbers;
}

const SpaceNumber* FindReadable(int number) {
    const std::vector<SpaceNumber>& numbers = ReadableNumbers();
    const auto found = std::lower_bound(numbers.begin(), numbers.end(), number,
                                        [](const SpaceNumber& s, int n) { return s.number < n; });
    return found != numbers.end() && found->number == number ? &*found : nullptr;
}

std::vector<int> RestoreOrder(const std::vector<int>& numbers) {
    std::vector<std::pair<RestoreStep, int>> steps;
    for (int number : numbers) {
        const SpaceNumber* known = FindReadable(number);
        if (known != nullptr && known->step != RestoreStep::None) steps.emplace_back(known->step, number);
    }
    // Within a step the numbers go ascending, so each entry's fields are written together.
    std::sort(steps.begin(), steps.end());
    std::vector<int> order;
    for (const auto& step : steps)
        order.push_back(step.second);
    return order;
}

} // namespace qvt
