// qvt diff: a drive against a parameter set, or two sets against each other. Only the numbers that differ
// are printed, each with the one value and the other, as dump writes them.
#pragma once

#include "qvtdevice/Drive.h"
#include "tools/qvt/Output.h"
#include "tools/qvt/ParameterSet.h"

#include <string>

namespace qvt {

// Reads the set's numbers, and only those, from the drive. 0 when the drive holds every value of the set,
// 1 when one differs; a read that fails is no difference: it is reported, and its exit code is the
// command's (a drive that no longer answers ends the diff). A read of an entry or an indexed value moves
// the index register, which is put back at the end, as dump does.
int DiffDrive(qvtdevice::Drive& drive, const ParameterSet& set, Format format);

// Two sets, no line opened: 0 when they hold the same numbers with the same values (a refused read is the
// same as a refusal with the same outcome), 1 otherwise.
int DiffSets(const ParameterSet& first, const std::string& firstName, const ParameterSet& second,
             const std::string& secondName, Format format);

} // namespace qvt
