#include "tools/qvt/Host.h"

#include "platform/ClassCreation.h"
#include "platform/Environment.h"
#include "port/IPortService.h"
#include "tools/qvt/DriveFacts.h"
#include "tools/qvt/PortChoice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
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
// Line time of one exchange at 9600 baud 8E1, for the progress estimate of the history.
constexpr double kExchangeSeconds = 0.00917;

std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::string HexResult(HRESULT result) {
    return Hex(static_cast<std::uint32_t>(result), 8);
}

int ExitFor(const Outcome& outcome) {
    if (outcome.result == LINK_E_NOTREADY) return kExitNotOpened;
    if (outcome.result != LINK_E_FAILED) return kExitRefused;
    switch (outcome.code) {
    case 3:
        return kExitCheckByte;
    case 111:
        return kExitNoReply;
    default:
        return kExitRefused;
    }
}

std::string OutcomeText(const Outcome& outcome) {
    if (outcome.result == LINK_E_NOTREADY) return "the line is not open (" + HexResult(outcome.result) + ")";
    if (outcome.result != LINK_E_FAILED) return "failed (" + HexResult(outcome.result) + ")";
    return "outcome " + std::to_string(outcome.code) + ": " +
           (outcome.text.empty() ? std::string("(no text in the catalogue)") : outcome.text);
}

Json OutcomeJson(const Outcome& outcome) {
    return Json{{"code", outcome.code}, {"text", outcome.text}};
}

Json ValueJson(const Reading& value) {
    if (value.kind == ValueKind::Float) return static_cast<double>(value.real);
    if (value.kind == ValueKind::Int) return static_cast<std::int32_t>(value.bits);
    return value.bits;
}

void PrintText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// A progress line on the terminal while the drive's history comes in: the elapsed time against the line
// time that so many exchanges take at 9600 baud.
class ProgressLine {
public:
    ProgressLine(int records, bool shown) : records_(records), shown_(shown) {
        if (shown_) thread_ = std::thread([this] { Run(); });
    }
    ~ProgressLine() { Finish(); }

    void Finish() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::fprintf(stderr, "\rhistory: %d records in %.2f s%20s\n", records_, Elapsed(), "");
    }

private:
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    void Run() {
        const double expected = (records_ + 1) * kExchangeSeconds;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            const double share = std::min(Elapsed() / expected, 0.99);
            const int filled = static_cast<int>(share * 30);
            std::fprintf(stderr, "\rhistory: [%s%s] %3d %%  %.1f s", std::string(filled, '#').c_str(),
                         std::string(30 - filled, '.').c_str(), static_cast<int>(share * 100), Elapsed());
            std::fflush(stderr);
        }
    }

    const int records_;
    const bool shown_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace

void WatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
}

bool Interrupted() {
    return interrupted != 0;
}

Host::~Host() = default;

int Host::Fail(const std::string& operation, const Outcome& outcome) {
    std::fprintf(stderr, "qvt: %s: %s\n", operation.c_str(), OutcomeText(outcome).c_str());
    return ExitFor(outcome);
}

std::string Host::Reason(const std::string& endpoint) const {
    // Without a port service the object can open nothing: say so first, with the system's reason.
    IUnknown* service = nullptr;
    const HRESULT created = platform::CreateInstanceByProgId(kPortServiceProgId, IID_IUnknown,
                                                             reinterpret_cast<void**>(&service));
    if (FAILED(created)) {
        std::string why = platform::LastCreationFailure();
        if (why.empty()) why = HexResult(created);
        return "the port service Linewarden.Linewarden.1 cannot be created: " + why +
               " (register it: regsvr libqvtportservice.so on Linux, regsvr32 qvtportservice.dll on Windows)";
    }
    service->Release();
    const std::string device = ExplainDeviceFailure(endpoint);
    return device.empty() ? "the port service could not open it" : device;
}

int Host::Open(bool isDemo) {
    std::string port = options_.port;
    if (port.empty()) {
        if (auto fromEnvironment = platform::GetEnv("QVT_PORT")) port = *fromEnvironment;
    }
    if (port.empty() && isDemo) port = "sim";
    if (port.empty()) {
        std::fprintf(stderr,
                     "qvt: no port given. Choose one with -p: COM3, /dev/ttyUSB0, tcp://host:port, or\n"
                     "  sim for the built-in virtual drive; or set QVT_PORT. `qvt ports` lists the\n"
                     "  serial ports of this machine.\n");
        return kExitUsage;
    }
    PortChoice choice;
    std::string why;
    if (!PortChoice::Parse(port, choice, why)) {
        std::fprintf(stderr, "qvt: %s\n", why.c_str());
        return kExitUsage;
    }
    if (choice.kind == PortChoice::Kind::VirtualDrive) {
        std::string simOptions = options_.simOptions;
        if (simOptions.empty() && isDemo) simOptions = kDemoSimOptions;
        drive_ = EmbeddedDrive::Make();
        std::string device;
        if (!drive_->Start(SplitWords(simOptions), device, why)) {
            std::fprintf(stderr, "qvt: cannot start the virtual drive: %s\n", why.c_str());
            return kExitNotOpened;
        }
        choice.kind = PortChoice::Kind::Endpoint;
        choice.endpoint = device;
    }
    std::string lineText, endpoint;
    if (!MapPort(choice, lineText, label_, endpoint, why)) {
        std::fprintf(stderr, "qvt: %s\n", why.c_str());
        return kExitNotOpened;
    }
    if (!options_.traceFile.empty()) platform::SetEnv("QVT_TRACE", options_.traceFile.c_str());

    if (FAILED(link_.Create(why))) {
        std::fprintf(
            stderr,
            "qvt: cannot create the object QvtDevice.Qvt.1: %s\n"
            "  (register the modules: regsvr libqvtdevice.so and libqvtportservice.so on Linux, into\n"
            "  the registry file QVT_REGISTRY names; regsvr32 on Windows)\n",
            why.c_str());
        return kExitNotOpened;
    }
    linkCreated_ = true;
    const HRESULT opened = link_.Open(lineText, options_.timeoutMs);
    if (opened != S_OK) {
        std::fprintf(stderr, "qvt: open %s: the line did not open (%s): %s\n", label_.c_str(),
                     HexResult(opened).c_str(), Reason(endpoint).c_str());
        return kExitNotOpened;
    }
    if (options_.address >= 0 && link_.SetAddress(options_.address) != S_OK) {
        std::fprintf(stderr, "qvt: the object refused the drive address %d\n", options_.address);
        return kExitNotOpened;
    }
    if (options_.broadcast) link_.SetBroadcast(true);
    return kExitSuccess;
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
    Reading variant, series, revision, records;
    const std::pair<int, Reading*> reads[] = {{kVariantNumber, &variant},
                                              {kFirmwareSeriesNumber, &series},
                                              {kFirmwareRevisionNumber, &revision}, // sets the history size
                                              {kHistorySizeNumber, &records}};
    for (const auto& [number, value] : reads) {
        const Outcome outcome = link_.Read(number, ValueKind::Auto, *value);
        if (!outcome.Succeeded()) return Fail("read " + std::to_string(number), outcome);
    }
    const std::string tag = VariantTag(variant.bits);
    record.Add("variant", tag, tag);
    record.Add("firmware series", std::to_string(series.bits), series.bits);
    record.Add("firmware revision", std::to_string(revision.bits), revision.bits);
    record.Add("history records", std::to_string(records.bits), records.bits);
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
        const Outcome outcome = link_.Read(number, kind, value);
        if (outcome.Succeeded()) {
            table.AddRow({{std::to_string(number), number},
                          {KindName(value.kind), KindName(value.kind)},
                          {ValueText(value), ValueJson(value)},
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
    for (const Assignment& assignment : assignments) {
        if (Interrupted()) {
            status = kExitInterrupted;
            break;
        }
        const std::string operation = "write " + std::to_string(assignment.number) + "=" + assignment.text;
        const Outcome written =
            link_.Write(assignment.number, assignment.kind, assignment.integer, assignment.real);
        if (!written.Succeeded()) {
            // The writes after a failed one are not sent: they may depend on it.
            status = Fail(operation, written);
            break;
        }
        Reading expected{assignment.kind, static_cast<std::uint32_t>(assignment.integer), assignment.real};
        if (assignment.kind == ValueKind::Word) expected.bits &= 0xFFFF;
        std::vector<Cell> row = {{std::to_string(assignment.number), assignment.number},
                                 {KindName(assignment.kind), KindName(assignment.kind)},
                                 {ValueText(expected), ValueJson(expected)},
                                 {}};
        if (verify) {
            Reading back;
            const Outcome read = link_.Read(assignment.number, assignment.kind, back);
            if (!read.Succeeded()) {
                table.AddRow(std::move(row));
                status = Fail("read back " + std::to_string(assignment.number), read);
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
                break;
            }
        }
        table.AddRow(std::move(row));
    }
    qvt::Print(table, options_.format);
    return status;
}

int Host::ReadStatus(Record& record) {
    Reading value;
    const Outcome outcome = link_.Read(kStatusNumber, ValueKind::DWord, value);
    if (!outcome.Succeeded()) return Fail("read " + std::to_string(kStatusNumber), outcome);
    std::string names;
    Json list = Json::array();
    for (const StatusBit& bit : StatusBits()) {
        if ((value.bits & bit.bit) == 0) continue;
        names += (names.empty() ? "" : "; ") + std::string(bit.name);
        list.push_back(bit.name);
    }
    record.Add("status", Hex(value.bits, 8), value.bits);
    record.Add("conditions", names.empty() ? "none" : names, list);
    return kExitSuccess;
}

int Host::Status() {
    Record record;
    const int status = ReadStatus(record);
    if (status == kExitSuccess) Print(record);
    return status;
}

int Host::ReadHistory(std::vector<HistoryEvent>& events, int& records) {
    // The drive says how many records it keeps when its firmware revision is read.
    Reading revision, size;
    for (const auto& [number, value] :
         {std::pair{kFirmwareRevisionNumber, &revision}, {kHistorySizeNumber, &size}}) {
        const Outcome outcome = link_.Read(number, ValueKind::Auto, *value);
        if (!outcome.Succeeded()) return Fail("read " + std::to_string(number), outcome);
    }
    records = static_cast<int>(size.bits);
    std::vector<std::uint8_t> bytes;
    Outcome outcome;
    {
        ProgressLine progress(records, IsTerminal(2));
        outcome = link_.FetchHistory(bytes);
    }
    if (!outcome.Succeeded()) return Fail("history", outcome);
    for (int i = 0; i < records; ++i) {
        const std::uint8_t* record = &bytes[static_cast<std::size_t>(i) * kHistoryRecordSize];
        if (record[0] == 0) continue;
        events.push_back({i, record[0], static_cast<unsigned>(record[2] | record[3] << 8), record[6]});
    }
    return kExitSuccess;
}

void Host::PrintHistory(const std::vector<HistoryEvent>& events, int records) const {
    Table table;
    table.AddColumn("record", true);
    table.AddColumn("number", true);
    table.AddColumn("mask");
    table.AddColumn("data");
    table.AddColumn("meaning");
    for (const HistoryEvent& event : events) {
        const std::string meaning = HistoryMeaning(event.number, event.mask);
        table.AddRow({{std::to_string(event.record), event.record},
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
    std::vector<HistoryEvent> events;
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
                label_.c_str(), options_.timeoutMs);
    if (drive_)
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
    Outcome outcome = link_.Read(kDemoRegister, ValueKind::Word, held);
    if (!outcome.Succeeded()) {
        Fail("read " + std::to_string(kDemoRegister), outcome);
        ++failures;
    } else {
        const std::uint32_t value = held.bits == kDemoValue ? kDemoValue + 1 : kDemoValue;
        std::printf("  %d holds %s (%s)\n", kDemoRegister, ValueText(held).c_str(), HexText(held).c_str());
        outcome = link_.Write(kDemoRegister, ValueKind::Word, value, 0);
        if (!outcome.Succeeded()) {
            Fail("write " + std::to_string(kDemoRegister), outcome);
            ++failures;
        } else {
            if (link_.Read(kDemoRegister, ValueKind::Word, back).Succeeded())
                std::printf("  wrote %u (%s), read back %s (%s)%s\n", value, Hex(value, 4).c_str(),
                            ValueText(back).c_str(), HexText(back).c_str(),
                            back.bits == value ? "" : ": NOT the value written");
            else
                ++failures;
            if (back.bits != value) ++failures;
            // Whatever happened above, the register gets its value back.
            outcome = link_.Write(kDemoRegister, ValueKind::Word, held.bits, 0);
            if (!outcome.Succeeded()) {
                Fail("restore " + std::to_string(kDemoRegister) + "=" + ValueText(held), outcome);
                ++failures;
            } else if (link_.Read(kDemoRegister, ValueKind::Word, back).Succeeded() &&
                       back.bits == held.bits) {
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
    std::vector<HistoryEvent> events;
    int records = 0;
    if (ReadHistory(events, records) == kExitSuccess)
        PrintHistory(events, records);
    else
        ++failures;

    if (Interrupted()) return kExitInterrupted;
    std::printf("\n%s\n", failures == 0 ? "Tour complete." : "Tour complete, with failures.");
    return failures == 0 ? kExitSuccess : kExitRefused;
}

int ListPorts(Format format) {
    std::vector<SerialPortInfo> ports;
    std::string why;
    if (!ListSerialPorts(ports, why)) {
        std::fprintf(stderr, "qvt: cannot list the serial ports: %s\n", why.c_str());
        return kExitRefused;
    }
    // The COM number that reaches each device: a QVT_PORT_COMn mapping, or the system's own.
    const auto comFor = [](const std::string& device) -> std::string {
        for (int com = 1; com <= 255; ++com) {
            const std::string variable = "QVT_PORT_COM" + std::to_string(com);
            if (auto mapped = platform::GetEnv(variable.c_str()); mapped && *mapped == device)
                return "COM" + std::to_string(com);
        }
        for (int com = 1; com <= 255; ++com)
            if (SystemDeviceFor(com) == device) return "COM" + std::to_string(com);
        return {};
    };
    Table table;
    table.AddColumn("device");
    table.AddColumn("com");
    table.AddColumn("description");
    table.AddColumn("usb");
    table.AddColumn("maker");
    table.AddColumn("product");
    table.AddColumn("serial");
    const auto cell = [](const std::string& text) { return Cell{text, text.empty() ? Json() : Json(text)}; };
    for (const SerialPortInfo& port : ports) {
        std::string usb;
        if (port.usbVendor >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%04x:%04x", port.usbVendor & 0xFFFF, port.usbProduct & 0xFFFF);
            usb = text;
        }
        table.AddRow({cell(port.device), cell(comFor(port.device)), cell(port.description), cell(usb),
                      cell(port.maker), cell(port.product), cell(port.serial)});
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
