// A parameter set: what `qvt dump` read from a drive and `qvt restore` writes back. On disk it is JSON,
// one parameter a line so that two sets compare with diff:
//   {
//     "format": "qvt-parameter-set",
//     "version": 1,
//     "drive": {"variant": "QVT9", "firmware_series": 9, "firmware_revision": 12, "history_size": 168},
//     "time": "2026-12-24T11:55:11.123Z",
//     "parameters": [
//       {"number": 1000, "kind": "word", "value": 0, "writable": true},
//       {"number": 1126, "writable": false, "refused": {"code": 1, "text": "The drive refused ..."}},
//       ...
//     ]
//   }
// "writable" says whether restore writes the number back; a number the object could write that restore
// leaves alone carries a "note" saying why (a command, a view of another number). "refused" stands in
// place of the value when the drive did not answer the read.
#pragma once

#include "qvtdevice/Drive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvt {

inline constexpr const char* kParameterSetFormat = "qvt-parameter-set";
inline constexpr int kParameterSetVersion = 1;
// A file larger than this is refused before it is read: a set of every number is about 55 KB.
inline constexpr std::uint64_t kLargestParameterSet = 1024 * 1024;
// Arrays and objects within each other: a set nests 4 deep (the set, its parameters, one, its refusal).
inline constexpr int kDeepestParameterSet = 8;

struct SetParameter {
    int number = 0;
    bool read = false;           // false: the drive refused the read, and failure says how
    qvtdevice::Value value;      // when read: kind Byte, Word or DWord
    qvtdevice::Result<> failure; // when not read
    bool writable = false;
};

struct ParameterSet {
    qvtdevice::Identification drive;
    std::string time;                     // ISO 8601, UTC
    std::vector<SetParameter> parameters; // ascending, each number once
};

std::string ToJsonText(const ParameterSet& set);

// Reads a set and checks every parameter against the number space: a known readable number, once, the
// type its read gives, a value that fits it, and "writable" only where restore writes it. False with why,
// for a file that is not a parameter set, of a later version, or not consistent with the drive's numbers;
// a text nested deeper than kDeepestParameterSet is refused before it is parsed.
bool ParseParameterSet(const std::string& text, ParameterSet& set, std::string& why);

} // namespace qvt
