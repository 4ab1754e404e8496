// The as_ argument of read and write: which member of the object a value travels through.
#pragma once

#include <qvtdevice/Drive.h>

#include <pybind11/pybind11.h>

namespace qvtpython {

struct ReadAs {
    qvtdevice::ValueKind kind = qvtdevice::ValueKind::Auto;
    bool integer = false; // as_=int: the value as a Python int whatever the member gives
};

// None or "auto": the type the drive's number has; "byte", "word", "int", "dword", "float": that member;
// the type float: "float"; the type int: the drive's own type, given as an int. Raises ValueError for
// anything else.
ReadAs ParseReadAs(const pybind11::handle& as);

// The same names for a write; None lets the value choose (a float through ParFloat).
qvtdevice::ValueKind ParseWriteAs(const pybind11::handle& as);

} // namespace qvtpython
