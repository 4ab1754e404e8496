#include "tools/qvt/Host.h"

#include "tools/qvt/DumpRestore.h"
#include "tools/qvt/ParameterDiff.h"
#include "tools/qvt/Watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

namespace qvt {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

// What the demo's virtual drive runs with: the real line rate, a dozen events in its history.
const char* const kDemoSimOptions = "--pace --history-fill 12 --seed 7";
// The demo writes this register and puts back what it held.
constexpr int kDemoRegister = 1020;
constexpr int kDemoValue = 0x1234;
using Result = qvtdevice::Outcome;

} // namespace

int ExitFor(const Outcome& outcome) {
    switch (outcome.outcome) {
    case Result::Success:
        return kExitSuccess;
    case Result::NotOpened:
        return kExitNotOpened;
    case Result::CheckError:
        return kExitCheckByte;
    case Result::NoReply:
        return kExitNoReply;
    case Result::Interrupted:
        return kExitInterrupted;
    case Result::Invalid:
    case Result::Refused:
    case Result::Mismatch:
        break;
    }
    return kExitRefused;
}

// The drive's outcomes by their number and catalogue text; the library's own by their text alone.
static bool IsDriveOutcome(const Outcome& outcome) {
    return outcome.outcome == Result::Refused || outcome.outcome == Result::CheckError ||
           outcome.outcome == Result::NoReply;
}

std::string OutcomeText(const Outcome& outcome) {
    if (!IsDriveOutcome(outcome)) return outcome.text;
    return "outcome " + std::to_string(static_cast<int>(outcome.outcome)) + ": " +
           (outcome.text.empty() ? std::string("(no text in the catalogue)") : outcome.text);
}

namespace {

Json OutcomeJson(const Outcome& outcome) {
    return Json{{"code", static_cast<int>(outcome.outcome)}, {"text", outcome.text}};
}

Json ValueJson(const Reading& value) {
    if (value.kind == ValueKind::Float) return static_cast<double>(value.real);
    if (value.kind == ValueKind::Int) return static_cast<std::int32_t>(value.bits);
    return value.bits;
}

void PrintText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// The progress bar on the terminal while the drive's history comes in.
void DrawProgress(int done, int total, double elapsed) {
    const double share = total > 0 ? static_cast<double>(done) / total : 1.0;
    const int filled = static_cast<int>(share * 30);
    std::fprintf(stderr, "\rhistory: [%s%s] %3d %%  %.1f s", std::string(filled, '#').c_str(),
                 std::string(30 - filled, '.').c_str(), static_cast<int>(share * 100), elapsed);
    std::fflush(stderr);
}

} // namespace

void WatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
}

bool Interrupted() {
    return interrupted != 0;
}

Host::~Host() = default;

int Report(const std::string& operation, const Outcome& outcome) {
    std::fprintf(stderr, "qvt: %s: %s\n", operation.c_str(), OutcomeText(outcome).c_str());
    return ExitFor(outcome);
}

bool LineInDoubt(const Outcome& outcome) {
    return outcome.outcome == qvtdevice::Outcome::NoReply ||
           outcome.outcome == qvtdevice::Outcome::CheckError ||
           outcome.outcome == qvtdevice::Outcome::NotOpened;
}

int Host::Fail(const std::string& operation, const Outcome& outcome) {
    return Report(operation, outcome);
}

int Host::Open(bool isDemo) {
    std::string port = options_.port;
    if (port.empty()) {
        if (const char* fromEnvironment = std::getenv("QVT_PORT")) port = fromEnvironment;
    }
    if (port.empty() && isDemo) port = "sim";
    if (port.empty()) {
        std::fprintf(stderr,
                     "qvt: no port given. Choose one with -p: COM3, /dev/ttyUSB0, tcp://host:port,\n"
                     "  rfc2217://host:port, or sim for the built-in virtual drive; or set QVT_PORT.\n"
                     "  `qvt ports` lists the serial ports of this machine.\n");
        return kExitUsage;
    }
    qvtdevice::OpenOptions open;
    open.timeoutMs = options_.timeoutMs;
    open.address = options_.address;
    open.broadcast = options_.broadcast;
    open.traceFile = options_.traceFile;
    open.simOptions = options_.simOptions;
    if (open.simOptions.empty() && isDemo) open.simOptions = kDemoSimOptions;
    if (options_.thinkMs) open.thinkTime = std::chrono::milliseconds(*options_.thinkMs);
    if (options_.latenessMs) open.latenessBound = std::chrono::milliseconds(*options_.latenessMs);
    // The flags took only the modes' names.
    std::string why;
    if (options_.echo) qvtdevice::SetAdapterMode(open, "echo", *options_.echo, why);
    if (options_.rs485) qvtdevice::SetAdapterMode(open, "rs485", *options_.rs485, why);
    if (options_.rs485BeforeMs) open.rs485Before = std::chrono::milliseconds(*options_.rs485BeforeMs);
    if (options_.rs485AfterMs) open.rs485After = std::chrono::milliseconds(*options_.rs485AfterMs);
    if (options_.lowLatency) qvtdevice::SetAdapterMode(open, "low-latency", *options_.lowLatency, why);
    virtualDrive_ = port == "sim";
    auto opened = qvtdevice::Drive::Open(port, open);
    if (opened.status.outcome == Result::Invalid) {
        std::fprintf(stderr, "qvt: %s\n", opened.status.text.c_str());
        return kExitUsage;
    }
    if (!opened.ok()) {
        std::fprintf(stderr, "qvt: open: %s\n", opened.status.text.c_str());
        return kExitNotOpened;
    }
    link_ = std::move(opened.value);
    return kExitSuccess;
}

Outcome Host::ReadInto(int number, ValueKind kind, Reading& value) {
    auto read = link_->Read(number, kind);
    value = read.value;
    return read.status;
}

Outcome Host::WriteValue(int number, ValueKind kind, std::int64_t integer, float real) {
    return kind == ValueKind::Float ? link_->WriteFloat(number, real) : link_->Write(number, integer, kind);
}

void Host::Print(const Record& record) const {
    switch (options_.format) {
    case Format::Text:
        PrintText(record.ToText());
        break;
    case Format::Csv:
        PrintText(record.ToCsv());
        break;
    case Format::Json:
        PrintText(record.ToJson().dump(2) + "\n");
        break;
    }
}

int Host::ReadIdentification(Record& record) {
    const auto ident = link_->Ident();
    if (!ident.ok()) return Fail("ident", ident.status);
    const qvtdevice::Identification& facts = ident.value;
    record.Add("variant", facts.variant, facts.variant);
    record.Add("firmware series", std::to_string(facts.firmwareSeries), facts.firmwareSeries);
    record.Add("firmware revision", std::to_string(facts.firmwareRevision), facts.firmwareRevision);
    record.Add("history size", std::to_string(facts.historySize), facts.historySize);
    return kExitSuccess;
}

int Host::Ident() {
    Record record;
    const int status = ReadIdentification(record);
    if (status == kExitSuccess) Print(record);
    return status;
}

int Host::Read(const std::vector<int>& numbers, ValueKind kind) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("type");
    table.AddColumn("value", true);
    table.AddColumn("hex");
    table.AddColumn("outcome");
    int status = kExitSuccess;
    for (int number : numbers) {
        if (Interrupted()) {
            status = kExitInterrupted;
            break;
        }
        Reading value;
        const Outcome outcome = ReadInto(number, kind, value);
        if (outcome.ok()) {
            table.AddRow({{std::to_string(number), number},
                          {KindName(value.kind), KindName(value.kind)},
                          {NumberValueText(number, value), ValueJson(value)},
                          {HexText(value), HexText(value).empty() ? Json() : Json(HexText(value))},
                          {}});
            continue;
        }
        const int failed = Fail("read " + std::to_string(number), outcome);
        if (status == kExitSuccess) status = failed;
        table.AddRow(
            {{std::to_string(number), number}, {}, {}, {}, {OutcomeText(outcome), OutcomeJson(outcome)}});
    }
    qvt::Print(table, options_.format);
    if (status == kExitInterrupted)
        std::fprintf(stderr, "qvt: interrupted; the numbers read so far are above\n");
    return status;
}

int Host::Write(const std::vector<Assignment>& assignments, bool verify) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("type");
    table.AddColumn("written", true);
    table.AddColumn("read back", true);
    int status = kExitSuccess;
    std::size_t done = 0; // the assignments tried, the one that failed included
    for (; done < assignments.size(); ++done) {
        const Assignment& assignment = assignments[done];
        if (Interrupted()) {
            status = kExitInterrupted;
            break;
        }
        const std::string operation = "write " + std::to_string(assignment.number) + "=" + assignment.text;
        const Outcome written =
            WriteValue(assignment.number, assignment.kind, assignment.integer, assignment.real);
        if (!written.ok()) {
            // The writes after a failed one are not sent: they may depend on it (a mode before its
            // values, a selection before its entry), as a script of them would stop.
            if (written.outcome == Result::Invalid)
                std::fprintf(stderr, "qvt: %s: %s; nothing was sent\n", operation.c_str(),
                             OutcomeText(written).c_str());
            else
                Fail(operation, written);
            status = ExitFor(written);
            ++done;
            break;
        }
        Reading expected;
        expected.kind = assignment.kind;
        expected.bits = static_cast<std::uint32_t>(assignment.integer);
        expected.real = assignment.real;
        if (assignment.kind == ValueKind::Word) expected.bits &= 0xFFFF;
        std::vector<Cell> row = {{std::to_string(assignment.number), assignment.number},
                                 {KindName(assignment.kind), KindName(assignment.kind)},
                                 {ValueText(expected), ValueJson(expected)},
                                 {}};
        if (verify) {
            Reading back;
            const Outcome read = ReadInto(assignment.number, assignment.kind, back);
            if (!read.ok()) {
                table.AddRow(std::move(row));
                status = Fail("read back " + std::to_string(assignment.number), read);
                ++done;
                break;
            }
            row[3] = {ValueText(back), ValueJson(back)};
            const bool same =
                assignment.kind == ValueKind::Float ? back.real == expected.real
                : assignment.kind == ValueKind::Int
                    ? static_cast<std::int16_t>(back.bits) == static_cast<std::int16_t>(expected.bits)
                    : back.bits == expected.bits;
            if (!same) {
                table.AddRow(std::move(row));
                std::fprintf(stderr, "qvt: %s: the drive reads back %s, not the value written\n",
                             operation.c_str(), ValueText(back).c_str());
                status = kExitRefused;
                ++done;
                break;
            }
        }
        table.AddRow(std::move(row));
    }
    if (done < assignments.size()) {
        std::string unsent;
        for (std::size_t i = done; i < assignments.size(); ++i)
            unsent += " " + std::to_string(assignments[i].number) + "=" + assignments[i].text;
        std::fprintf(stderr, "qvt: write: stopped; not sent:%s\n", unsent.c_str());
    }
    // The text form of no row at all would be a lone empty line.
    if (!table.Empty() || options_.format != Format::Text) qvt::Print(table, options_.format);
    return status;
}

int Host::ReadStatus(Record& record, bool* condition) {
    const auto status = link_->ReadStatus();
    if (!status.ok()) return Fail("read 65001", status.status);
    if (condition != nullptr) *condition = !status.value.conditions.empty();
    std::string names;
    Json list = Json::array();
    for (const std::string& name : status.value.conditions) {
        names += (names.empty() ? "" : "; ") + name;
        list.push_back(name);
    }
    record.Add("status", Hex(status.value.bits, 8), status.value.bits);
    record.Add("conditions", names.empty() ? "none" : names, list);
    return kExitSuccess;
}

int Host::Status(bool conditionExitCode) {
    Record record;
    bool condition = false;
    const int status = ReadStatus(record, &condition);
    if (status != kExitSuccess) return status;
    Print(record);
    return conditionExitCode && condition ? kExitCondition : kExitSuccess;
}

int Host::ReadHistory(std::vector<qvtdevice::HistoryRecord>& events, int& records) {
    const bool shown = IsTerminal(2);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    qvtdevice::HistoryProgress progress;
    if (shown) {
        progress = [&](int done, int total) {
            records = total;
            DrawProgress(done, total, elapsed());
            return !Interrupted();
        };
    }
    auto history = link_->History(progress);
    if (shown) std::fprintf(stderr, "\rhistory: %d records in %.2f s%30s\n", records, elapsed(), "");
    if (!history.ok()) return Fail("history", history.status);
    records = static_cast<int>(history.value.records);
    events = std::move(history.value.events);
    return kExitSuccess;
}

void Host::PrintHistory(const std::vector<qvtdevice::HistoryRecord>& events, int records) const {
    Table table;
    table.AddColumn("record", true);
    table.AddColumn("number", true);
    table.AddColumn("mask");
    table.AddColumn("data");
    table.AddColumn("meaning");
    for (const qvtdevice::HistoryRecord& event : events) {
        const std::string& meaning = event.meaning;
        table.AddRow({{std::to_string(event.index), event.index},
                      {std::to_string(event.number), event.number},
                      {Hex(event.mask, 4), event.mask},
                      {Hex(event.data, 2), event.data},
                      {meaning, meaning}});
    }
    switch (options_.format) {
    case Format::Text:
        PrintText(table.ToText());
        PrintText(std::to_string(events.size()) + " events in " + std::to_string(records) + " records\n");
        break;
    case Format::Csv:
        PrintText(table.ToCsv());
        break;
    case Format::Json:
        PrintText(Json{{"records", records}, {"events", table.ToJson()}}.dump(2) + "\n");
        break;
    }
}

int Host::History() {
    std::vector<qvtdevice::HistoryRecord> events;
    int records = 0;
    const int status = ReadHistory(events, records);
    if (status == kExitSuccess) PrintHistory(events, records);
    return status;
}

int Host::Demo() {
    // The tour speaks to people: always the text form.
    options_.format = Format::Text;
    int failures = 0;
    std::printf("A tour of the drive on %s, through the object QvtDevice.Qvt.1 (reply timeout %d ms)\n",
                link_->Label().c_str(), options_.timeoutMs);
    if (virtualDrive_)
        std::printf("The drive is qvt's virtual drive (qvt-sim %s)\n",
                    options_.simOptions.empty() ? kDemoSimOptions : options_.simOptions.c_str());

    std::printf("\nIdentification\n");
    Record identification;
    if (ReadIdentification(identification) == kExitSuccess)
        Print(identification);
    else
        ++failures;

    std::printf("\nParameters\n");
    if (Read({1000, 1002, 1005, 1130, 2000, 2001, 3130, 3150}, ValueKind::Auto) != kExitSuccess) ++failures;

    std::printf("\nA write, read back and restored\n");
    Reading held, back;
    Outcome outcome = ReadInto(kDemoRegister, ValueKind::Word, held);
    if (!outcome.ok()) {
        Fail("read " + std::to_string(kDemoRegister), outcome);
        ++failures;
    } else {
        const std::uint32_t value = held.bits == kDemoValue ? kDemoValue + 1 : kDemoValue;
        std::printf("  %d holds %s (%s)\n", kDemoRegister, ValueText(held).c_str(), HexText(held).c_str());
        outcome = WriteValue(kDemoRegister, ValueKind::Word, value, 0);
        if (!outcome.ok()) {
            Fail("write " + std::to_string(kDemoRegister), outcome);
            ++failures;
        } else {
            if (ReadInto(kDemoRegister, ValueKind::Word, back).ok())
                std::printf("  wrote %u (%s), read back %s (%s)%s\n", value, Hex(value, 4).c_str(),
                            ValueText(back).c_str(), HexText(back).c_str(),
                            back.bits == value ? "" : ": NOT the value written");
            else
                ++failures;
            if (back.bits != value) ++failures;
            // Whatever happened above, the register gets its value back.
            outcome = WriteValue(kDemoRegister, ValueKind::Word, held.bits, 0);
            if (!outcome.ok()) {
                Fail("restore " + std::to_string(kDemoRegister) + "=" + ValueText(held), outcome);
                ++failures;
            } else if (ReadInto(kDemoRegister, ValueKind::Word, back).ok() && back.bits == held.bits) {
                std::printf("  restored %s, read back %s (%s)\n", ValueText(held).c_str(),
                            ValueText(back).c_str(), HexText(back).c_str());
            } else {
                std::fprintf(stderr, "qvt: %d did not read back its old value %s after the restore\n",
                             kDemoRegister, ValueText(held).c_str());
                ++failures;
            }
        }
    }

    std::printf("\nStatus\n");
    Record status;
    if (ReadStatus(status) == kExitSuccess)
        Print(status);
    else
        ++failures;

    std::printf("\nHistory\n");
    std::vector<qvtdevice::HistoryRecord> events;
    int records = 0;
    if (ReadHistory(events, records) == kExitSuccess)
        PrintHistory(events, records);
    else
        ++failures;

    if (Interrupted()) return kExitInterrupted;
    std::printf("\n%s\n", failures == 0 ? "Tour complete." : "Tour complete, with failures.");
    return failures == 0 ? kExitSuccess : kExitRefused;
}

int Host::Dump(const std::string& file) {
    return DumpParameters(*link_, file);
}

int Host::Restore(const ParameterSet& set, const RestoreOptions& restore) {
    return RestoreParameters(*link_, set, restore, options_.format);
}

int Host::Diff(const ParameterSet& set) {
    return DiffDrive(*link_, set, options_.format);
}

int Host::Watch(const std::vector<int>& numbers, const WatchOptions& watch) {
    return WatchNumbers(*link_, numbers, watch, options_.format);
}

int Host::Config() {
    const auto configured = link_->Configure();
    if (!configured.ok()) return Fail("config", configured.status);
    Record record;
    record.Add("conf string", configured.value, configured.value);
    Print(record);
    return kExitSuccess;
}

int ListPorts(Format format) {
    const auto listed = qvtdevice::Ports();
    if (!listed.ok()) {
        std::fprintf(stderr, "qvt: %s\n", listed.status.text.c_str());
        return kExitRefused;
    }
    Table table;
    table.AddColumn("device");
    table.AddColumn("com");
    table.AddColumn("description");
    table.AddColumn("usb");
    table.AddColumn("maker");
    table.AddColumn("product");
    table.AddColumn("serial");
    table.AddColumn("latency", true);
    table.AddColumn("options");
    table.AddColumn("stable names");
    const auto cell = [](const std::string& text) { return Cell{text, text.empty() ? Json() : Json(text)}; };
    for (const qvtdevice::SerialPort& port : listed.value) {
        std::string usb;
        if (port.usbVendor >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%04x:%04x", port.usbVendor & 0xFFFF, port.usbProduct & 0xFFFF);
            usb = text;
        }
        const Cell latency = port.latencyTimerMs < 0 ? Cell{}
                                                     : Cell{std::to_string(port.latencyTimerMs) + " ms",
                                                            Json(port.latencyTimerMs)};
        std::string names;
        for (const std::string& name : port.stableNames)
            names += (names.empty() ? "" : " ") + name;
        const Cell stable{names, port.stableNames.empty() ? Json() : Json(port.stableNames)};
        table.AddRow({cell(port.device), cell(port.com), cell(port.description), cell(usb), cell(port.maker),
                      cell(port.product), cell(port.serial), latency, cell(port.options), stable});
    }
    switch (format) {
    case Format::Text:
        if (table.Empty())
            PrintText("no serial ports found\n");
        else
            PrintText(table.ToText());
        break;
    case Format::Csv:
        PrintText(table.ToCsv());
        break;
    case Format::Json:
        PrintText(table.ToJson().dump(2) + "\n");
        break;
    }
    return kExitSuccess;
}

} // namespace qvt
