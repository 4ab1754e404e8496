// The drive's number space as a parameter set sees it: every number a read answers, the type the read
// gives it, and whether restore writes it back and at which step.
//
// The table is qvt's own rather than the library's: which registers are commands, which numbers are only
// another view of a register or of the selected entry, and in what order a restore must write them are
// decisions of a host that restores settings, not facts the C++ API needs to drive a drive. It is kept
// here, beside the file format it serves, and does not reach into the engine's tables (qvt is a host of
// the object, and a host sees the drive only through its numbers).
#pragma once

#include "qvtdevice/Drive.h"

#include <vector>

namespace qvt {

// The index register: the entry select of every indexed value and entry field writes it.
constexpr int kIndexNumber = 1026;

// Restore writes the steps in this order; see RestoreOrder.
enum class RestoreStep {
    None,         // restore leaves it alone
    Register,     // a whole register: selects nothing, changes no other number restore writes
    IndexedValue, // 1130 to 1159: each write selects its index first
    EntryField,   // the entries' fields: each write selects its entry first
    Selection,    // 1026, the index register that the two steps before it move
};

struct SpaceNumber {
    int number;
    qvtdevice::ValueKind kind; // what a read gives: Byte, Word or DWord
    RestoreStep step;
    // For a number the object can write but restore leaves alone: why. Null for the read-only numbers and
    // for the ones restore writes.
    const char* note;
};

// Every readable number, ascending: 835 of them.
const std::vector<SpaceNumber>& ReadableNumbers();
// Null for a number no read answers.
const SpaceNumber* FindReadable(int number);

// The numbers given, those restore writes, in the order it writes them. A register write selects nothing,
// so the registers go first. Every indexed value and entry field is written after an entry select of its
// own, which moves the index register: those come next, and the index register itself last, so that the
// selection the file holds is the one left in the drive and no later write moves it again. The selected
// entry's registers (1006 to 1008, 1011) and the bit fields of single registers (3100 to 3167) are views
// of numbers restore writes (the entry fields, the indexed values, 1018, 1025, 1069, 1104, 1108): writing
// them too could only undo those, so restore never writes them.
std::vector<int> RestoreOrder(const std::vector<int>& numbers);

} // namespace qvt
