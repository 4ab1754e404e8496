#include "ValueKinds.h"

#include <string>

namespace py = pybind11;

namespace qvtpython {

namespace {

struct KindName {
    const char* name;
    qvtdevice::ValueKind kind;
};

constexpr KindName kKindNames[] = {
    {"auto", qvtdevice::ValueKind::Auto},   {"byte", qvtdevice::ValueKind::Byte},
    {"word", qvtdevice::ValueKind::Word},   {"int", qvtdevice::ValueKind::Int},
    {"dword", qvtdevice::ValueKind::DWord}, {"float", qvtdevice::ValueKind::Float},
};

qvtdevice::ValueKind KindByName(const py::handle& as) {
    if (py::isinstance<py::str>(as)) {
        const std::string name = as.cast<std::string>();
        for (const KindName& entry : kKindNames)
            if (name == entry.name) return entry.kind;
    }
    throw py::value_error("kind must be None, int, float or one of 'auto', 'byte', 'word', 'int', 'dword', "
                          "'float', not " +
                          py::repr(as).cast<std::string>());
}

} // namespace

ReadAs ParseReadAs(const py::handle& as) {
    if (as.is_none()) return {};
    if (as.ptr() == reinterpret_cast<PyObject*>(&PyFloat_Type)) return {qvtdevice::ValueKind::Float, false};
    if (as.ptr() == reinterpret_cast<PyObject*>(&PyLong_Type)) return {qvtdevice::ValueKind::Auto, true};
    return {KindByName(as), false};
}

qvtdevice::ValueKind ParseWriteAs(const py::handle& as) {
    if (as.is_none()) return qvtdevice::ValueKind::Auto;
    if (as.ptr() == reinterpret_cast<PyObject*>(&PyFloat_Type)) return qvtdevice::ValueKind::Float;
    if (as.ptr() == reinterpret_cast<PyObject*>(&PyLong_Type)) return qvtdevice::ValueKind::Auto;
    return KindByName(as);
}

py::handle KindArgument(const py::handle& kind, const py::handle& as) {
    if (!kind.is_none() && !as.is_none()) throw py::type_error("give kind or as_ (its old name), not both");
    return kind.is_none() ? as : kind;
}

} // namespace qvtpython
