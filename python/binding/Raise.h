// A Result that is not a success, raised as the qvtdevice exception of its outcome (qvtdevice._types).
#pragma once

#include <pybind11/pybind11.h>
#include <qvtdevice/Drive.h>

#include <string>

namespace qvtpython {

// The qvtdevice exception of a result that is not a success, not raised. Needs the interpreter's lock.
pybind11::object ErrorFor(const qvtdevice::Result<>& result, const std::string& operation);
// operation names what failed in the message ("read 1005"). Needs the interpreter's lock.
[[noreturn]] void Raise(const qvtdevice::Result<>& result, const std::string& operation);

// Raises when the result is not a success.
inline void Check(const qvtdevice::Result<>& result, const std::string& operation) {
    if (!result.ok()) Raise(result, operation);
}

} // namespace qvtpython
