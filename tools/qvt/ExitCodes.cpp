#include "tools/qvt/ExitCodes.h"

#include <cstdio>

namespace qvt {

int ExitFor(const Result<>& result) {
    switch (result.outcome) {
    case Outcome::Success:
        return kExitSuccess;
    case Outcome::NotOpened:
        return kExitNotOpened;
    case Outcome::CheckError:
        return kExitCheckByte;
    case Outcome::NoReply:
        return kExitNoReply;
    case Outcome::Interrupted:
    case Outcome::Cancelled:
        return kExitInterrupted;
    case Outcome::Invalid:
    case Outcome::Refused:
    case Outcome::Mismatch:
        break;
    }
    return kExitRefused;
}

// The drive's outcomes by their number and catalogue text; the library's own by their text alone.
std::string ResultText(const Result<>& result) {
    if (result.ok() || !qvtdevice::IsDriveOutcome(result.outcome)) return result.text;
    return "outcome " + std::to_string(static_cast<int>(result.outcome)) + ": " +
           (result.text.empty() ? std::string("(no text in the catalogue)") : result.text);
}

int Report(const std::string& operation, const Result<>& result) {
    std::fprintf(stderr, "qvt: %s: %s\n", operation.c_str(), ResultText(result).c_str());
    return ExitFor(result);
}

bool LineInDoubt(const Result<>& result) {
    return result.outcome == Outcome::NoReply || result.outcome == Outcome::CheckError ||
           result.outcome == Outcome::NotOpened;
}

} // namespace qvt
