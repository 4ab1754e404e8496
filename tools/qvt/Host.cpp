#include "tools/qvt/Host.h"

#include "tools/qvt/Demo.h"
#include "tools/qvt/DumpRestore.h"
#include "tools/qvt/Interrupts.h"
#include "tools/qvt/JsonValues.h"
#include "tools/qvt/ParameterDiff.h"
#include "tools/qvt/ProgressBar.h"
#include "tools/qvt/Watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qvt {

Host::~Host() = default;

int Host::Fail(const std::string& operation, const Result<>& result) {
    return Report(operation, result);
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
    if (opened.outcome == Outcome::Invalid) {
        std::fprintf(stderr, "qvt: %s\n", opened.text.c_str());
        return kExitUsage;
    }
    if (!opened.ok()) {
        std::fprintf(stderr, "qvt: open: %s\n", opened.text.c_str());
        return kExitNotOpened;
    }
    link_ = std::move(opened.value);
    return kExitSuccess;
}

Result<> Host::ReadInto(int number, ValueKind kind, Reading& value) {
    auto read = link_->Read(number, kind);
    value = read.value;
    return read;
}

Result<> Host::WriteValue(int number, ValueKind kind, std::int64_t integer, float real) {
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
    const auto ident = link_->Identify();
    if (!ident.ok()) return Fail("ident", ident);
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
    table.AddColumn("kind");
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
        const Result<> outcome = ReadInto(number, kind, value);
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
            {{std::to_string(number), number}, {}, {}, {}, {ResultText(outcome), OutcomeJson(outcome)}});
    }
    qvt::Print(table, options_.format);
    if (status == kExitInterrupted)
        std::fprintf(stderr, "qvt: interrupted; the numbers read so far are above\n");
    return status;
}

int Host::Write(const std::vector<Assignment>& assignments, bool verify) {
    Table table;
    table.AddColumn("number", true);
    table.AddColumn("kind");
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
        const Result<> written =
            WriteValue(assignment.number, assignment.kind, assignment.integer, assignment.real);
        if (!written.ok()) {
            // The writes after a failed one are not sent: they may depend on it (a mode before its
            // values, a selection before its entry), as a script of them would stop.
            if (written.outcome == Outcome::Invalid)
                std::fprintf(stderr, "qvt: %s: %s; nothing was sent\n", operation.c_str(),
                             ResultText(written).c_str());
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
            const Result<> read = ReadInto(assignment.number, assignment.kind, back);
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

int Host::ReadStatusWord(Record& record, bool* condition) {
    const auto word = link_->ReadStatusWord();
    if (!word.ok()) return Fail("read 65001", word);
    if (condition != nullptr) *condition = !word.value.conditions.empty();
    std::string names;
    Json list = Json::array();
    for (const std::string& name : word.value.conditions) {
        names += (names.empty() ? "" : "; ") + name;
        list.push_back(name);
    }
    record.Add("status", Hex(word.value.bits, 8), word.value.bits);
    record.Add("conditions", names.empty() ? "none" : names, list);
    return kExitSuccess;
}

int Host::Status(bool conditionExitCode) {
    Record record;
    bool condition = false;
    const int status = ReadStatusWord(record, &condition);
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
    if (!history.ok()) return Fail("history", history);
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
    if (!configured.ok()) return Fail("config", configured);
    Record record;
    record.Add("conf string", configured.value, configured.value);
    Print(record);
    return kExitSuccess;
}

} // namespace qvt
