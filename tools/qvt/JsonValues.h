// The JSON of a value read and of a failed operation's outcome, as every command writes them.
#pragma once

#include "qvtdevice/Drive.h"
#include "tools/qvt/Output.h"
#include "tools/qvt/ValueText.h"

namespace qvt {

// {"code": the outcome's number, "text": its text}.
Json OutcomeJson(const qvtdevice::Result<>& result);

// The value as a JSON number: an int signed, a float as a float, the other kinds unsigned.
Json ValueJson(const Reading& value);

} // namespace qvt
