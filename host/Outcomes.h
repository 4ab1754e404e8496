// The library's outcomes as the object's members give them: a failed member's HRESULT and the object's
// ErrorCode and ErrorString, in Outcome and its text.
#pragma once

#include "host/ObjectLink.h"
#include "qvtdevice/Drive.h"

#include <string>
#include <utility>

namespace qvtdevice {

Result<> Failure(Outcome outcome, std::string text, HRESULT result = S_OK);

// Gives a result with a value the outcome of another.
template <typename T> void SetOutcome(Result<T>& result, Result<> outcome) {
    static_cast<Result<>&>(result) = std::move(outcome);
}

// The object's account of a member that failed, in this library's outcomes.
Result<> OutcomeOf(const MemberResult& member);

// A member that is not a drive operation: its HRESULT alone.
Result<> OutcomeOfCall(HRESULT result);

} // namespace qvtdevice
