// The kind argument of read and write: which member of the object a value travels through.
#pragma once

#include <qvtdevice/Drive.h>

#include <pybind11/pybind11.h>

namespace qvtpython {

struct ReadAs {
    qvtdevice::ValueKind kind = qvtdevice::ValueKind::Auto;
    bool integer = false; // kind=int: the value as a Python int whatever the member gives
};

// None or "auto": the type the drive's number has; "byte", "word", "int", "dword", "float": that member;
// the type float: "float"; the type int: the drive's own type, given as an int. Raises ValueError for
// anything else.
ReadAs ParseReadAs(const pybind11::handle& as);

// The same names for a write; None lets the value choose (a float through ParFloat).
qvtdevice::ValueKind ParseWriteAs(const pybind11::handle& as);

// kind, or as_ where a caller still spells it so (the argument's earlier name); TypeError for both.
pybind11::handle KindArgument(const pybind11::handle& kind, const pybind11::handle& as);

} // namespace qvtpython
