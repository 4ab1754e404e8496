#include "Raise.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace qvtpython {

py::object ErrorFor(const qvtdevice::Result<>& result, const std::string& operation) {
    py::object make = py::module_::import("qvtdevice._types").attr("_error");
    return make(static_cast<int>(result.outcome), result.text, result.hresult, operation);
}

void Raise(const qvtdevice::Result<>& result, const std::string& operation) {
    py::object error = ErrorFor(result, operation);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

} // namespace qvtpython
