#include "Raise.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace qvtpython {

py::object ErrorFor(const qvtdevice::Result<>& status, const std::string& operation) {
    py::object make = py::module_::import("qvtdevice._types").attr("_error");
    return make(static_cast<int>(status.outcome), status.text, status.hresult, operation);
}

void Raise(const qvtdevice::Result<>& status, const std::string& operation) {
    py::object error = ErrorFor(status, operation);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

} // namespace qvtpython
