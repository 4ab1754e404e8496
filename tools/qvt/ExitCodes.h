// qvt's exit codes, and how it tells of an operation that failed: the exit code for each outcome and its
// words for it.
#pragma once

#include "qvtdevice/Drive.h"

#include <string>

namespace qvt {

using qvtdevice::Outcome;
using qvtdevice::Result;

enum ExitCode : int {
    kExitSuccess = 0,
    kExitRefused = 1, // the drive refused, or another failure of an operation
    kExitUsage = 2,
    kExitCheckByte = 3,
    kExitNoReply = 4,
    kExitNotOpened = 5,
    kExitCondition = 6, // status --exit-code: a condition is active
    kExitInterrupted = 130,
};

// qvt's exit code for an outcome, and its words for it: "outcome 1: " and the catalogue's text for the
// drive's outcomes, the library's own text for the others.
int ExitFor(const Result<>& result);
std::string ResultText(const Result<>& result);
// Says on stderr that the operation failed and why ("qvt: dump: read 1005: ..."); returns its exit code.
int Report(const std::string& operation, const Result<>& result);
// A drive that no longer answers, or a line in doubt: going on would only pile up timeouts.
bool LineInDoubt(const Result<>& result);

} // namespace qvt
