// A Status that is not a success, raised as the qvtdevice exception of its outcome (qvtdevice._types).
#pragma once

#include <pybind11/pybind11.h>
#include <qvtdevice/Drive.h>

#include <string>

namespace qvtpython {

// The qvtdevice exception of a status that is not a success, not raised. Needs the interpreter's lock.
pybind11::object ErrorFor(const qvtdevice::Result<>& status, const std::string& operation);
// operation names what failed in the message ("read 1005"). Needs the interpreter's lock.
[[noreturn]] void Raise(const qvtdevice::Result<>& status, const std::string& operation);

// Raises when the status is not a success.
inline void Check(const qvtdevice::Result<>& status, const std::string& operation) {
    if (!status.ok()) Raise(status, operation);
}

} // namespace qvtpython
