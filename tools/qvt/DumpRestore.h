// qvt dump and qvt restore: a drive's parameters into a parameter set, and a set written back.
#pragma once

#include "qvtdevice/Drive.h"
#include "tools/qvt/Output.h"
#include "tools/qvt/ParameterSet.h"

#include <string>

namespace qvt {

struct RestoreOptions {
    std::string file; // as given, for the messages
    bool dryRun = false;
    bool force = false; // write a set of another variant
};

// The set file read and checked, before the line is opened. False with why.
bool LoadParameterSet(const std::string& file, ParameterSet& set, std::string& why);

// Reads every readable number into a set and writes it to file (stdout when empty). A number the drive
// refuses is kept as refused; a drive that stops answering ends the dump with what was read so far. The
// index register is put back at the end: the entry reads move it.
int DumpParameters(qvtdevice::Drive& drive, const std::string& file);

// Compares the drive with the set's writable numbers, prints the differences, and (unless a dry run)
// writes each one that differs in the order RestoreOrder gives, reading it back.
int RestoreParameters(qvtdevice::Drive& drive, const ParameterSet& set, const RestoreOptions& options,
                      Format format);

} // namespace qvt
