// The native part of the Python package qvtdevice: open, ports and the Drive class over the C++ API. The
// results are built as the plain classes of qvtdevice._types, and every failure is raised as the
// exception of its outcome from there.
#include "Docs.h"
#include "DriveHandle.h"
#include "Raise.h"
#include "ValueKinds.h"
#include "WriteFit.h"

#include <qvtdevice/Drive.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace py = pybind11;
using qvtpython::Check;
using qvtpython::DriveHandle;
using qvtpython::Raise;

namespace {

py::object Types() {
    return py::module_::import("qvtdevice._types");
}

[[noreturn]] void RaiseInvalid(const std::string& text, const std::string& operation) {
    qvtdevice::Result<> refused;
    refused.outcome = qvtdevice::Outcome::Invalid;
    refused.text = text;
    Raise(refused, operation);
}

qvtdevice::Parameter CheckedParameter(long long number, int sub, const std::string& operation) {
    if (number < 0 || number > 65535)
        RaiseInvalid(std::to_string(number) + " is not a parameter number (0 to 65535)", operation);
    return qvtdevice::Parameter(static_cast<int>(number), sub);
}

std::string ParameterText(long long number, int sub) {
    return sub == 0 ? std::to_string(number) : std::to_string(number) + "." + std::to_string(sub);
}

py::object ToPython(const qvtdevice::Value& value, bool integer) {
    if (value.kind == qvtdevice::ValueKind::Float && !integer) return py::float_(value.real);
    return py::int_(value.Integer());
}

constexpr int kHighestAddress = 255;

void CheckAddress(long long address, const std::string& operation) {
    // The object keeps only the low 8 bits: 256 would become 0 and -5 would become 251.
    if (address < 0 || address > kHighestAddress)
        RaiseInvalid("the drive address is 0 to " + std::to_string(kHighestAddress) + ", not " +
                         std::to_string(address),
                     operation);
}

// A mode of the line's adapter by its name in the port map ("rts-on-send"), refused as a value error that
// names the argument.
void SetMode(qvtdevice::OpenOptions& options, const std::string& setting, const char* argument,
             const std::optional<std::string>& text, const std::string& operation) {
    std::string why;
    if (text && !qvtdevice::SetAdapterMode(options, setting, *text, why))
        RaiseInvalid(argument + why.substr(setting.size()), operation);
}

std::unique_ptr<DriveHandle> Open(const std::string& port, int timeout, std::optional<long long> address,
                                  bool broadcast, const py::object& trace,
                                  const std::optional<std::string>& simOptions, std::optional<int> think,
                                  std::optional<int> lateness, const std::optional<std::string>& echo,
                                  const std::optional<std::string>& lowLatency,
                                  const std::optional<std::string>& rs485, std::optional<int> rs485Before,
                                  std::optional<int> rs485After) {
    qvtdevice::OpenOptions options;
    options.timeoutMs = timeout;
    if (address) CheckAddress(*address, "open " + port);
    options.address = address ? static_cast<int>(*address) : -1;
    options.broadcast = broadcast;
    if (!trace.is_none())
        options.traceFile = py::module_::import("os").attr("fspath")(trace).cast<std::string>();
    options.simOptions = simOptions.value_or("");
    if (think) options.thinkTime = std::chrono::milliseconds(*think);
    if (lateness) options.latenessBound = std::chrono::milliseconds(*lateness);
    SetMode(options, "echo", "echo", echo, "open " + port);
    SetMode(options, "low-latency", "low_latency", lowLatency, "open " + port);
    SetMode(options, "rs485", "rs485", rs485, "open " + port);
    if (rs485Before) options.rs485Before = std::chrono::milliseconds(*rs485Before);
    if (rs485After) options.rs485After = std::chrono::milliseconds(*rs485After);
    qvtdevice::Result<std::unique_ptr<qvtdevice::Drive>> opened;
    {
        py::gil_scoped_release released;
        opened = qvtdevice::Drive::Open(port, options);
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (!opened) Raise(opened, "open " + port);
    return std::make_unique<DriveHandle>(std::move(opened.value));
}

py::object Read(DriveHandle& drive, long long number, int sub, const py::object& kind, const py::object& as) {
    const std::string operation = "read " + ParameterText(number, sub);
    const qvtpython::ReadAs readAs = qvtpython::ParseReadAs(qvtpython::KindArgument(kind, as));
    const qvtdevice::Parameter parameter = CheckedParameter(number, sub, operation);
    const auto read =
        drive.Run("read()", [&](qvtdevice::Drive& d) { return d.Read(parameter, readAs.kind); });
    Check(read, operation);
    return ToPython(read.value, readAs.integer);
}

// Each number an int, or a (number, sub) pair.
qvtdevice::Parameter ManyItem(const py::handle& item, std::string& text) {
    long long number = 0;
    int sub = 0;
    if (py::isinstance<py::tuple>(item)) {
        const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        if (pair.size() != 2) throw py::type_error("read_many takes numbers or (number, sub) pairs");
        number = pair[0].cast<long long>();
        sub = pair[1].cast<int>();
    } else {
        number = item.cast<long long>();
    }
    text = ParameterText(number, sub);
    return CheckedParameter(number, sub, "read " + text);
}

py::dict ReadMany(DriveHandle& drive, const py::iterable& numbers, const py::object& kind,
                  const py::object& as) {
    const qvtpython::ReadAs readAs = qvtpython::ParseReadAs(qvtpython::KindArgument(kind, as));
    std::vector<qvtdevice::Parameter> parameters;
    std::vector<py::object> keys;
    std::vector<std::string> texts;
    for (const py::handle item : numbers) {
        texts.emplace_back();
        parameters.push_back(ManyItem(item, texts.back()));
        keys.push_back(py::reinterpret_borrow<py::object>(item));
    }
    const auto reads =
        drive.Run("read_many()", [&](qvtdevice::Drive& d) { return d.ReadMany(parameters, readAs.kind); });
    py::dict values;
    for (std::size_t i = 0; i < reads.size(); ++i)
        values[keys[i]] = reads[i].ok() ? ToPython(reads[i].value, readAs.integer)
                                        : qvtpython::ErrorFor(reads[i], "read " + texts[i]);
    return values;
}

// The integer a Python int or a whole float stands for; anything else is refused before it is sent.
long long WholeNumber(const py::object& value, const std::string& operation) {
    if (py::isinstance<py::float_>(value)) {
        const double real = value.cast<double>();
        if (!std::isfinite(real))
            RaiseInvalid(py::repr(value).cast<std::string>() + " is not a value a parameter can take",
                         operation);
        if (real != std::trunc(real) || std::fabs(real) > 9.0e18)
            RaiseInvalid(py::repr(value).cast<std::string>() +
                             " is not a whole number: the drive's numbers hold integers (kind=float sends a "
                             "float through ParFloat, and the drive keeps its whole part)",
                         operation);
        return static_cast<long long>(real);
    }
    int overflow = 0;
    const long long integer = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0)
        RaiseInvalid(py::str(value).cast<std::string>() + " does not fit any member", operation);
    return integer;
}

void Write(DriveHandle& drive, long long number, const py::object& value, int sub,
           const py::object& kindArgument, const py::object& as, bool readBack) {
    const qvtdevice::Verify verify = readBack ? qvtdevice::Verify::ReadBack : qvtdevice::Verify::None;
    const std::string operation =
        "write " + ParameterText(number, sub) + "=" + py::str(value).cast<std::string>();
    const qvtdevice::ValueKind kind = qvtpython::ParseWriteAs(qvtpython::KindArgument(kindArgument, as));
    const qvtdevice::Parameter parameter = CheckedParameter(number, sub, operation);
    if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value))
        throw py::type_error("a parameter takes an int or a float, not " +
                             py::repr(py::type::of(value)).cast<std::string>());
    if (kind == qvtdevice::ValueKind::Float) {
        // Through ParFloat the engine takes the whole part: that must be a number and fit as an integer.
        const double real = value.cast<double>();
        if (!std::isfinite(real) || std::fabs(real) > std::numeric_limits<float>::max())
            RaiseInvalid(py::repr(value).cast<std::string>() + " is not a value a parameter can take",
                         operation);
        if (std::string why = qvtpython::WriteMisfit(parameter.number, parameter.sub,
                                                     static_cast<long long>(std::trunc(real)));
            !why.empty())
            RaiseInvalid(why, operation);
        const float single = static_cast<float>(real);
        Check(drive.Run("write()",
                        [&](qvtdevice::Drive& d) { return d.WriteFloat(parameter, single, verify); }),
              operation);
        return;
    }
    const long long integer = WholeNumber(value, operation);
    if (std::string why = qvtpython::WriteMisfit(parameter.number, parameter.sub, integer); !why.empty())
        RaiseInvalid(why, operation);
    Check(
        drive.Run("write()", [&](qvtdevice::Drive& d) { return d.Write(parameter, integer, kind, verify); }),
        operation);
}

py::object Ident(DriveHandle& drive) {
    const auto ident = drive.Run("ident()", [](qvtdevice::Drive& d) { return d.Identify(); });
    Check(ident, "ident");
    return Types().attr("Ident")(ident.value.variant, ident.value.firmwareSeries,
                                 ident.value.firmwareRevision, ident.value.historySize);
}

py::object ReadStatusWord(DriveHandle& drive) {
    const auto status = drive.Run("status()", [](qvtdevice::Drive& d) { return d.ReadStatusWord(); });
    Check(status, "status");
    return Types().attr("Status")(status.value.bits, py::tuple(py::cast(status.value.conditions)));
}

// progress(done, total) runs on the thread that waits for the history's records, with the interpreter
// taken back for it. An exception it raises stops the transfer and comes out of history() as it is. The
// history holds the drive meanwhile: the drive's own calls from the callback raise RuntimeError.
py::list History(DriveHandle& drive, const py::object& progress) {
    std::exception_ptr raised;
    qvtdevice::HistoryProgress report;
    if (!progress.is_none()) {
        report = [&](int done, int total) {
            py::gil_scoped_acquire held;
            if (raised) return false;
            try {
                const DriveHandle::InCallback inside(drive);
                const py::object answer = progress(done, total);
                if (answer.is_none()) return true;
                const int truth = PyObject_IsTrue(answer.ptr());
                if (truth < 0) throw py::error_already_set();
                return truth == 1;
            } catch (...) {
                raised = std::current_exception();
                return false;
            }
        };
    }
    const auto history = drive.Run("history()", [&](qvtdevice::Drive& d) { return d.History(report); });
    if (raised) std::rethrow_exception(raised);
    Check(history, "history");
    py::object record = Types().attr("HistoryRecord");
    py::list records;
    for (const qvtdevice::HistoryRecord& entry : history.value.events)
        records.append(record(entry.index, entry.number, entry.mask, entry.data, entry.meaning));
    return records;
}

py::object OrNone(const std::string& text) {
    return text.empty() ? py::none() : py::object(py::str(text));
}
py::object OrNone(int number) {
    return number < 0 ? py::none() : py::object(py::int_(number));
}

py::list Ports() {
    qvtdevice::Result<std::vector<qvtdevice::SerialPort>> ports;
    {
        py::gil_scoped_release released;
        ports = qvtdevice::Ports();
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    Check(ports, "ports");
    py::object make = Types().attr("Port");
    py::list list;
    for (const qvtdevice::SerialPort& port : ports.value)
        list.append(make(port.device, OrNone(port.com), port.description, OrNone(port.transport),
                         OrNone(port.usbVendor), OrNone(port.usbProduct), port.maker, port.product,
                         port.serial, py::cast(port.stableNames), OrNone(port.latencyTimerMs), port.options));
    return list;
}

std::string Repr(DriveHandle& drive) {
    if (drive.Closed()) return "<qvtdevice.Drive, closed>";
    return "<qvtdevice.Drive on " + drive.Label() + ">";
}

} // namespace

PYBIND11_MODULE(_qvtdevice, module) {
    namespace doc = qvtpython::docs;
    module.doc() = doc::kNativeModule;
    module.attr("__version__") = qvtdevice::Version();
    DriveHandle::NoteMainThread();

    py::class_<DriveHandle>(module, "Drive", doc::kDrive)
        .def("read", &Read, py::arg("number"), py::arg("sub") = 0, py::kw_only(),
             py::arg("kind") = py::none(), py::arg("as_") = py::none(), doc::kRead)
        .def("read_many", &ReadMany, py::arg("numbers"), py::kw_only(), py::arg("kind") = py::none(),
             py::arg("as_") = py::none(), doc::kReadMany)
        .def("write", &Write, py::arg("number"), py::arg("value"), py::arg("sub") = 0, py::kw_only(),
             py::arg("kind") = py::none(), py::arg("as_") = py::none(), py::arg("verify") = false,
             doc::kWrite)
        .def("ident", &Ident, doc::kIdent)
        .def("status", &ReadStatusWord, doc::kStatus)
        .def("history", &History, py::kw_only(), py::arg("progress") = py::none(), doc::kHistory)
        .def("close", &DriveHandle::Close, doc::kClose)
        .def_property_readonly("closed", &DriveHandle::Closed, doc::kClosed)
        .def_property_readonly("label", &DriveHandle::Label, doc::kLabel)
        .def_property(
            "timeout",
            [](DriveHandle& drive) {
                return drive.RunAtOnce("timeout", [](qvtdevice::Drive& d) { return d.Timeout(); });
            },
            [](DriveHandle& drive, int ms) {
                Check(drive.RunAtOnce("timeout", [&](qvtdevice::Drive& d) { return d.SetTimeout(ms); }),
                      "timeout " + std::to_string(ms));
            },
            doc::kTimeout)
        .def_property(
            "address",
            [](DriveHandle& drive) {
                return drive.RunAtOnce("address", [](qvtdevice::Drive& d) { return d.Address(); });
            },
            [](DriveHandle& drive, long long address) {
                const std::string operation = "address " + std::to_string(address);
                CheckAddress(address, operation);
                Check(drive.RunAtOnce(
                          "address",
                          [&](qvtdevice::Drive& d) { return d.SetAddress(static_cast<int>(address)); }),
                      operation);
            },
            doc::kAddress)
        .def_property(
            "broadcast",
            [](DriveHandle& drive) {
                return drive.RunAtOnce("broadcast", [](qvtdevice::Drive& d) { return d.Broadcast(); });
            },
            [](DriveHandle& drive, bool on) {
                Check(drive.RunAtOnce("broadcast", [&](qvtdevice::Drive& d) { return d.SetBroadcast(on); }),
                      "broadcast");
            },
            doc::kBroadcast)
        .def(
            "__enter__", [](py::object self) { return self; }, doc::kEnter)
        .def(
            "__exit__", [](DriveHandle& drive, const py::args&) { drive.Close(); }, doc::kExit)
        .def("__repr__", &Repr);

    module.def("open", &Open, py::arg("port"), py::kw_only(), py::arg("timeout") = 1000,
               py::arg("address") = py::none(), py::arg("broadcast") = false, py::arg("trace") = py::none(),
               py::arg("sim_options") = py::none(), py::arg("think") = py::none(),
               py::arg("lateness") = py::none(), py::arg("echo") = py::none(),
               py::arg("low_latency") = py::none(), py::arg("rs485") = py::none(),
               py::arg("rs485_before") = py::none(), py::arg("rs485_after") = py::none(), doc::kOpen);
    module.def("ports", &Ports, doc::kPorts);
}
