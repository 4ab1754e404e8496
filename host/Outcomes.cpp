#include "host/Outcomes.h"

#include <cstdio>

namespace qvtdevice {

namespace {

std::string HexResult(long result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

} // namespace

Result<> Failure(Outcome outcome, std::string text, HRESULT result) {
    Result<> failed;
    failed.outcome = outcome;
    failed.text = std::move(text);
    failed.hresult = static_cast<std::int32_t>(result);
    return failed;
}

Result<> OutcomeOf(const MemberResult& member) {
    if (member.result == S_OK) return {};
    if (member.result == LINK_E_NOTREADY)
        return Failure(Outcome::NotOpened, "the line is not open (" + HexResult(member.result) + ")",
                       member.result);
    if (member.result != LINK_E_FAILED)
        return Failure(Outcome::Invalid, "the object refused the call (" + HexResult(member.result) + ")",
                       member.result);
    Outcome outcome = Outcome::Refused;
    if (member.code == static_cast<int>(Outcome::CheckError)) outcome = Outcome::CheckError;
    if (member.code == static_cast<int>(Outcome::NoReply)) outcome = Outcome::NoReply;
    std::string text = member.text.empty() ? "outcome " + std::to_string(member.code) : member.text;
    return Failure(outcome, std::move(text), member.result);
}

// A member that is not a drive operation: its HRESULT alone.
Result<> OutcomeOfCall(HRESULT result) {
    MemberResult member;
    member.result = result;
    return OutcomeOf(member);
}

const char* OutcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success:
        return "success";
    case Outcome::Refused:
        return "the drive refused the request";
    case Outcome::CheckError:
        return "the reply's check byte was wrong, or the bytes made no frame";
    case Outcome::NoReply:
        return "no reply within the timeout";
    case Outcome::NotOpened:
        return "the line is not open";
    case Outcome::Invalid:
        return "refused before anything was sent";
    case Outcome::Mismatch:
        return "the value read back is not the value written";
    case Outcome::Interrupted:
        return "interrupted";
    case Outcome::Cancelled:
        return "cancelled";
    }
    return "unknown outcome";
}

bool IsDriveOutcome(Outcome outcome) {
    return outcome == Outcome::Success || outcome == Outcome::Refused || outcome == Outcome::CheckError ||
           outcome == Outcome::NoReply;
}

} // namespace qvtdevice
