// What a parameter number is, for qvt describe and qvt list: its role, how many bits it holds, whether a
// read answers it and a write changes it, and where in the drive's registers it sits.
//
// Readable is the number space a dump reads (ParameterSpace), writable what the library's write check
// takes (qvtdevice::CheckWrite): describe says what dump and write will do. Where a number sits (its
// registers, a field's first bit and width, an entry's index and field) is qvt's own table of the drive's
// layout, as a host sees it through the numbers.
#pragma once

#include "qvtdevice/Drive.h"
#include "tools/qvt/Output.h"

#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct NumberFacts {
    int number = 0;
    const char* role = "";                      // "register", "bit field", "entry field", ...
    int bits = 0;                               // how many bits the number holds
    std::optional<qvtdevice::ValueKind> readAs; // the kind a read gives; none: no read answers it
    bool writable = false;                      // a write changes it
    std::vector<int> registers;                 // the registers it is kept in, lowest part first
    std::optional<int> firstBit;                // a field's lowest bit in its register
    std::optional<int> entry, field;            // an entry field's entry and field
    std::optional<int> index;                   // an indexed value's index
};

// None for a number that names no parameter.
std::optional<NumberFacts> DescribeNumber(int number);

// Every number that names a parameter, from first to last inclusive, ascending.
std::vector<NumberFacts> ListNumbers(int first = 0, int last = 65535);

// The facts as a table: a row a number.
Table FactsTable(const std::vector<NumberFacts>& numbers);

// qvt describe: every number given must name a parameter, else 2 (usage) and nothing is printed.
int DescribeNumbers(const std::vector<int>& numbers, Format format);
// qvt list: the numbers from first to last that name a parameter.
int ListParameters(int first, int last, Format format);

} // namespace qvt
