#include "qvtdevice/Drive.h"

#include "host/AdapterModes.h"
#include "host/CallTurns.h"
#include "host/DriveFacts.h"
#include "host/DriveIdentity.h"
#include "host/EndpointSettings.h"
#include "host/HostSystem.h"
#include "host/LineHandOver.h"
#include "host/ObjectLink.h"
#include "host/PortChoice.h"
#include "platform/Environment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace qvtdevice {

namespace {

// Line time of one exchange at 9600 baud 8E1, for the progress estimate of the history.
constexpr double kExchangeSeconds = 0.00917;
constexpr int kHistoryRecordBytes = 32;

std::string HexResult(long result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

Result<> Failure(Outcome outcome, std::string text, HRESULT result = S_OK) {
    Result<> failed;
    failed.outcome = outcome;
    failed.text = std::move(text);
    failed.hresult = static_cast<std::int32_t>(result);
    return failed;
}

// Gives a result with a value the outcome of another.
template <typename T> void SetOutcome(Result<T>& result, Result<> outcome) {
    static_cast<Result<>&>(result) = std::move(outcome);
}

// The object's account of a member that failed, in this library's outcomes.
Result<> OutcomeOf(const MemberResult& member) {
    if (member.result == S_OK) return {};
    if (member.result == LINK_E_NOTREADY)
        return Failure(Outcome::NotOpened, "the line is not open (" + HexResult(member.result) + ")",
                       member.result);
    if (member.result != LINK_E_FAILED)
        return Failure(Outcome::Invalid, "the object refused the call (" + HexResult(member.result) + ")",
                       member.result);
    Outcome outcome = Outcome::Refused;
    if (member.code == static_cast<int>(Outcome::CheckError)) outcome = Outcome::CheckError;
    if (member.code == static_cast<int>(Outcome::NoReply)) outcome = Outcome::NoReply;
    std::string text = member.text.empty() ? "outcome " + std::to_string(member.code) : member.text;
    return Failure(outcome, std::move(text), member.result);
}

// A member that is not a drive operation: its HRESULT alone.
Result<> OutcomeOfCall(HRESULT result) {
    MemberResult member;
    member.result = result;
    return OutcomeOf(member);
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

const char* OutcomeText(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success:
        return "success";
    case Outcome::Refused:
        return "the drive refused the request";
    case Outcome::CheckError:
        return "the reply's check byte was wrong, or the bytes made no frame";
    case Outcome::NoReply:
        return "no reply within the timeout";
    case Outcome::NotOpened:
        return "the line is not open";
    case Outcome::Invalid:
        return "refused before anything was sent";
    case Outcome::Mismatch:
        return "the value read back is not the value written";
    case Outcome::Interrupted:
        return "interrupted";
    }
    return "unknown outcome";
}

bool IsDriveOutcome(Outcome outcome) {
    return outcome == Outcome::Success || outcome == Outcome::Refused || outcome == Outcome::CheckError ||
           outcome == Outcome::NoReply;
}

const char* KindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Byte:
        return "byte";
    case ValueKind::Word:
        return "word";
    case ValueKind::Int:
        return "int";
    case ValueKind::DWord:
        return "dword";
    case ValueKind::Float:
        return "float";
    case ValueKind::Auto:
        break;
    }
    return "auto";
}

namespace {

// Whether a write of the number changes anything, and whether the value fits the bits it sets: the
// engine would keep the low bits of a wider value and write what the host never asked for. A 16-bit
// number takes a word or an int (-32768 to 65535), a 32-bit field a dword or a long, a narrower bit field
// 0 to its largest value.
bool FitsNumber(int number, std::int64_t integer, std::string& why) {
    const int bits = WritableBits(number);
    if (bits == 0) return why = std::to_string(number) + " is not writable", false;
    std::int64_t lowest = 0, highest = (std::int64_t{1} << bits) - 1;
    if (bits >= 16) lowest = -(std::int64_t{1} << (bits - 1));
    if (integer >= lowest && integer <= highest) return true;
    why = std::to_string(integer) + " does not fit " + std::to_string(number) + ", a " +
          std::to_string(bits) + "-bit " + (bits < 16 ? "field" : "number") + " (" + std::to_string(lowest) +
          " to " + std::to_string(highest) + ")";
    return false;
}

// The member an integer goes through, and whether it fits there and in the number.
std::optional<Value> IntegerToWrite(int number, std::int64_t integer, ValueKind kind, std::string& why) {
    if (kind == ValueKind::Auto) kind = WriteKindFor(number, integer);
    std::int64_t lowest = 0, highest = 0;
    switch (kind) {
    case ValueKind::Byte:
        highest = 0xFF;
        break;
    case ValueKind::Word:
        highest = 0xFFFF;
        break;
    case ValueKind::Int:
        lowest = std::numeric_limits<std::int16_t>::min();
        highest = std::numeric_limits<std::int16_t>::max();
        break;
    case ValueKind::DWord:
        lowest = std::numeric_limits<std::int32_t>::min();
        highest = std::numeric_limits<std::uint32_t>::max();
        break;
    case ValueKind::Float:
    case ValueKind::Auto:
        why = "an integer is written through word, int or dword";
        return std::nullopt;
    }
    if (integer < lowest || integer > highest) {
        why = std::to_string(integer) + " does not fit a " + KindName(kind) + " (" + std::to_string(lowest) +
              " to " + std::to_string(highest) + ")";
        return std::nullopt;
    }
    if (!FitsNumber(number, integer, why)) return std::nullopt;
    Value value;
    value.kind = kind == ValueKind::Byte ? ValueKind::Word : kind;
    value.bits = static_cast<std::uint32_t>(integer);
    return value;
}

bool SameValue(const Value& written, const Value& back) {
    if (written.kind == ValueKind::Float) return back.real == written.real;
    if (written.kind == ValueKind::Int)
        return static_cast<std::int16_t>(back.bits) == static_cast<std::int16_t>(written.bits);
    return back.bits == written.bits;
}

std::string ValueText(const Value& value) {
    if (value.kind == ValueKind::Float) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value.real));
        return text;
    }
    return std::to_string(value.Integer());
}

bool ValidParameter(Parameter parameter) {
    return parameter.number >= 0 && parameter.number <= 0xFFFF && parameter.sub >= 0;
}

Result<> BadParameter(Parameter parameter) {
    return Failure(Outcome::Invalid, "no parameter " + std::to_string(parameter.number) + ":" +
                                         std::to_string(parameter.sub) + " (numbers are 0 to 65535)");
}

// Calls the progress from a thread of its own while the history comes in: the elapsed time against the
// line time that so many exchanges take at 9600 baud.
class ProgressTicker {
public:
    ProgressTicker(const HistoryProgress& progress, int records) : progress_(progress), records_(records) {
        if (progress_) thread_ = std::thread([this] { Run(); });
    }
    ~ProgressTicker() { Finish(); }

    // True unless the progress asked to stop.
    bool Finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
            }
            wake_.notify_all();
            thread_.join();
        }
        return !stopped_;
    }

private:
    void Run() {
        const auto start = std::chrono::steady_clock::now();
        const double expected = (records_ + 1) * kExchangeSeconds;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            if (stopped_) continue;
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const int done = static_cast<int>(std::min(elapsed / expected, 0.99) * records_);
            lock.unlock();
            const bool goOn = progress_(done, records_);
            lock.lock();
            if (!goOn) stopped_ = true;
        }
        lock.unlock();
        if (!stopped_ && !progress_(records_, records_)) stopped_ = true;
    }

    const HistoryProgress& progress_;
    const int records_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// Why the line did not open, when the object has nothing to say: first whether there is a port service to
// open anything, then what the system tells of the device.
std::string OpenFailureReason(const std::string& endpoint) {
    if (std::string problem = PortServiceProblem(); !problem.empty()) return problem;
    const std::string device = ExplainDeviceFailure(endpoint);
    return device.empty() ? "the port service could not open it" : device;
}

// The line settings the port service takes: the think-time bound up to its cap, a lateness bound of at
// least a millisecond (0 would stand for its default) and at most its cap.
constexpr long long kMostThinkMs = 1000;
constexpr long long kMostLatenessMs = 5000;
constexpr long long kMostRs485DelayMs = 1000;

std::string LineSettingsProblem(const OpenOptions& options) {
    if (options.thinkTime && (options.thinkTime->count() < 0 || options.thinkTime->count() > kMostThinkMs))
        return "the think time is 0 to " + std::to_string(kMostThinkMs) + " ms, not " +
               std::to_string(options.thinkTime->count());
    if (options.latenessBound &&
        (options.latenessBound->count() < 1 || options.latenessBound->count() > kMostLatenessMs))
        return "the lateness bound is 1 to " + std::to_string(kMostLatenessMs) + " ms, not " +
               std::to_string(options.latenessBound->count());
    using Delay = std::pair<const char*, std::optional<std::chrono::milliseconds>>;
    for (const auto& [name, delay] :
         {Delay{"before", options.rs485Before}, Delay{"after", options.rs485After}}) {
        if (!delay) continue;
        if (delay->count() < 0 || delay->count() > kMostRs485DelayMs)
            return std::string("the RS-485 delay ") + name + " send is 0 to " +
                   std::to_string(kMostRs485DelayMs) + " ms, not " + std::to_string(delay->count());
        if (options.rs485 == OpenOptions::Rs485::Off)
            return "RS-485 delays need RS-485 direction control (RtsOnSend or RtsAfterSend), not Off";
    }
    return {};
}

EndpointSettings SettingsOf(const OpenOptions& options) {
    EndpointSettings settings;
    if (options.thinkTime) settings.Set("think", std::to_string(options.thinkTime->count()));
    if (options.latenessBound) settings.Set("lateness", std::to_string(options.latenessBound->count()));
    if (options.echo) settings.Set("echo", ModeName(*options.echo));
    if (options.rs485) settings.Set("rs485", ModeName(*options.rs485));
    if (options.rs485Before) settings.Set("rs485-before", std::to_string(options.rs485Before->count()));
    if (options.rs485After) settings.Set("rs485-after", std::to_string(options.rs485After->count()));
    if (options.lowLatency) settings.Set("low-latency", ModeName(*options.lowLatency));
    return settings;
}

Result<> ClosedDrive() {
    return Failure(Outcome::NotOpened, "the drive is closed");
}

} // namespace

std::int64_t Value::Integer() const {
    if (kind == ValueKind::Float) return static_cast<std::int64_t>(real);
    if (kind == ValueKind::Int) return static_cast<std::int32_t>(bits);
    return bits;
}

double Value::Number() const {
    return kind == ValueKind::Float ? static_cast<double>(real) : static_cast<double>(Integer());
}

namespace {

// What a Drive gives up when it is closed, destroyed from the last up: the object lets go of the line
// first, then the virtual drive behind it goes.
struct OpenDrive {
    std::unique_ptr<EmbeddedDrive> sim;
    ObjectLink link;
    // After the object: gives up what it knows of the process's variant before the object goes.
    DriveIdentity identity{link};
};

} // namespace

struct Drive::State {
    CallTurns turns;
    // The opening thread joined the apartment; it leaves it when it destroys the Drive, after the rest.
    bool apartment = false;
    std::thread::id opener = std::this_thread::get_id();
    std::unique_ptr<OpenDrive> open = std::make_unique<OpenDrive>(); // none once closed, under a turn
    std::string label;
    // Read without a turn, so that they never wait for a long call.
    std::atomic<int> timeoutMs{1000};
    std::atomic<bool> broadcast{false};
};

Drive::Drive(std::unique_ptr<State> state) : state_(std::move(state)) {}

Drive::~Drive() {
    if (!state_) return;
    Close();
    const bool apartment = state_->apartment && state_->opener == std::this_thread::get_id();
    state_.reset();
    if (apartment) LeaveApartment();
}

void Drive::Close() {
    state_->turns.CloseWith([this] { state_->open.reset(); });
}

Result<std::unique_ptr<Drive>> Drive::Open(const std::string& port, const OpenOptions& options) {
    Result<std::unique_ptr<Drive>> opened;
    const auto fail = [&opened](std::string text, HRESULT result = S_OK) {
        SetOutcome(opened, Failure(Outcome::NotOpened, std::move(text), result));
        return std::move(opened);
    };
    if (options.timeoutMs < 1 || options.timeoutMs > 0xFFFF) {
        SetOutcome(opened, Failure(Outcome::Invalid,
                                   "the timeout is 1 to 65535 ms, not " + std::to_string(options.timeoutMs)));
        return opened;
    }
    if (std::string why = LineSettingsProblem(options); !why.empty()) {
        SetOutcome(opened, Failure(Outcome::Invalid, why));
        return opened;
    }
    PortChoice choice;
    std::string why;
    if (!PortChoice::Parse(port, choice, why)) {
        SetOutcome(opened, Failure(Outcome::Invalid, why));
        return opened;
    }

    auto state = std::make_unique<State>();
    state->apartment = JoinApartment();
    // The Drive owns the state from here, so that every way out below gives back what was taken.
    std::unique_ptr<Drive> drive(new Drive(std::move(state)));
    State& held = *drive->state_;
    OpenDrive& open = *held.open;
    held.timeoutMs = options.timeoutMs;

    if (choice.kind == PortChoice::Kind::VirtualDrive) {
        open.sim = EmbeddedDrive::Make();
        if (!open.sim->Start(SplitWords(options.simOptions), choice.endpoint, why))
            return fail("cannot start the virtual drive: " + why);
    }

    // A prefix just installed registers its own modules; the library of a build tree the build's.
    std::string registerWhy;
    const bool registered = EnsureRegistered(registerWhy);
    std::string createWhy;
    if (FAILED(open.link.Create(createWhy)))
        return fail("cannot create the object QvtDevice.Qvt.1: " + createWhy +
                    (registered || registerWhy.empty()
                         ? std::string(" (register the modules: qvt register, or regsvr libqvtdevice.so and "
                                       "libqvtportservice.so on Linux, into the registry file QVT_REGISTRY "
                                       "names; regsvr32 on Windows)")
                         : "; " + registerWhy));
    {
        // The line and the trace file are handed to the port service for the Init on this thread; it
        // keeps them for the line's life, so the hand-over ends with Init. The environment stays as it
        // is: other threads read it meanwhile.
        const ResolvedLine line = ResolvedLine::Of(choice, SettingsOf(options));
        held.label = line.label;
        LineHandOver handOver;
        if (!handOver.Hand(line, options.traceFile, why)) return fail(why);
        const HRESULT result =
            open.link.Open("COM:" + std::to_string(line.objectPort), options.timeoutMs, why);
        if (result != S_OK) {
            if (why.empty() || why == "The operation succeeded")
                why = held.label + ": " + OpenFailureReason(line.endpoint);
            return fail(why, result);
        }
    }
    if (options.address >= 0) {
        if (open.link.SetAddress(options.address) != S_OK)
            return fail("the object refused the drive address " + std::to_string(options.address));
    }
    if (options.broadcast) {
        open.link.SetBroadcast(true);
        held.broadcast = true;
    }
    opened.value = std::move(drive);
    return opened;
}

const std::string& Drive::Label() const {
    return state_->label;
}

Result<Value> Drive::Read(Parameter parameter, ValueKind kind) {
    Result<Value> read;
    if (!ValidParameter(parameter)) {
        SetOutcome(read, BadParameter(parameter));
        return read;
    }
    CallTurns::Turn turn(state_->turns);
    SetOutcome(read, turn.Closed() ? ClosedDrive()
                                   : OutcomeOf(state_->open->identity.Read(parameter, kind, read.value)));
    return read;
}

std::vector<Result<Value>> Drive::ReadMany(const std::vector<Parameter>& parameters, ValueKind kind) {
    std::vector<Result<Value>> reads(parameters.size());
    CallTurns::Turn turn(state_->turns);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!ValidParameter(parameters[i]))
            SetOutcome(reads[i], BadParameter(parameters[i]));
        else if (turn.Closed())
            SetOutcome(reads[i], ClosedDrive());
        else
            SetOutcome(reads[i], OutcomeOf(state_->open->identity.Read(parameters[i], kind, reads[i].value)));
    }
    return reads;
}

namespace {

Result<> ReadBack(DriveIdentity& identity, Parameter parameter, const Value& written) {
    Value back;
    if (Result<> read = OutcomeOf(identity.Read(parameter, written.kind, back)); !read.ok()) return read;
    if (SameValue(written, back)) return {};
    return Failure(Outcome::Mismatch, "wrote " + ValueText(written) + ", read back " + ValueText(back));
}

} // namespace

Result<> Drive::Write(Parameter parameter, std::int64_t integer, ValueKind kind, Verify verify) {
    if (!ValidParameter(parameter)) return BadParameter(parameter);
    std::string why;
    const std::optional<Value> value = IntegerToWrite(parameter.number, integer, kind, why);
    if (!value) return Failure(Outcome::Invalid, why);
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) return ClosedDrive();
    OpenDrive& open = *state_->open;
    if (Result<> written = OutcomeOf(open.link.Write(parameter, *value)); !written.ok()) return written;
    return verify == Verify::ReadBack ? ReadBack(open.identity, parameter, *value) : Result<>{};
}

Result<> Drive::WriteFloat(Parameter parameter, float real, Verify verify) {
    if (!ValidParameter(parameter)) return BadParameter(parameter);
    // The member takes the float truncated toward zero: that integer must fit the number.
    if (!std::isfinite(real)) return Failure(Outcome::Invalid, "not a number: no frame carries it");
    std::string why;
    if (std::fabs(real) >= 8589934592.0)
        return Failure(Outcome::Invalid, ValueText(Value{ValueKind::Float, 0, real}) + " does not fit " +
                                             std::to_string(parameter.number));
    if (!FitsNumber(parameter.number, static_cast<std::int64_t>(std::trunc(real)), why))
        return Failure(Outcome::Invalid, why);
    Value value;
    value.kind = ValueKind::Float;
    value.real = real;
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) return ClosedDrive();
    OpenDrive& open = *state_->open;
    if (Result<> written = OutcomeOf(open.link.Write(parameter, value)); !written.ok()) return written;
    return verify == Verify::ReadBack ? ReadBack(open.identity, parameter, value) : Result<>{};
}

ValueKind WriteKindFor(int number, std::int64_t value) {
    return HoldsDoubleWord(number) ? ValueKind::DWord : value < 0 ? ValueKind::Int : ValueKind::Word;
}

Result<> CheckWrite(Parameter parameter, std::int64_t value, ValueKind kind) {
    if (!ValidParameter(parameter)) return BadParameter(parameter);
    std::string why;
    if (!IntegerToWrite(parameter.number, value, kind, why)) return Failure(Outcome::Invalid, why);
    return {};
}

Result<Identification> Drive::Identify() {
    Result<Identification> ident;
    Value variant, series, revision, records;
    const std::pair<int, Value*> reads[] = {{kVariantNumber, &variant},
                                            {kFirmwareSeriesNumber, &series},
                                            {kFirmwareRevisionNumber, &revision}, // sets the history size
                                            {kHistorySizeNumber, &records}};
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) {
        SetOutcome(ident, ClosedDrive());
        return ident;
    }
    for (const auto& [number, value] : reads) {
        SetOutcome(ident, OutcomeOf(state_->open->identity.Read(number, ValueKind::Auto, *value)));
        if (!ident.ok()) return ident;
    }
    ident.value.variant = VariantTag(variant.bits);
    ident.value.firmwareSeries = series.bits;
    ident.value.firmwareRevision = revision.bits;
    ident.value.historySize = records.bits;
    return ident;
}

Result<StatusWord> Drive::ReadStatusWord() {
    Result<StatusWord> read;
    Value word;
    // The bits reach past 16: read as a double word.
    {
        CallTurns::Turn turn(state_->turns);
        SetOutcome(read, turn.Closed()
                             ? ClosedDrive()
                             : OutcomeOf(state_->open->identity.Read(kStatusNumber, ValueKind::DWord, word)));
    }
    if (!read.ok()) return read;
    read.value.bits = word.bits;
    for (const StatusBit& bit : StatusBits())
        if ((word.bits & bit.bit) != 0) read.value.conditions.emplace_back(bit.name);
    return read;
}

Result<HistoryLog> Drive::History(const HistoryProgress& progress) {
    Result<HistoryLog> history;
    std::vector<std::uint8_t> bytes;
    int records = 0;
    // The ticker starts with the transfer and is finished once the transfer has given the record count's
    // lock back, so that its calls may use other drives meanwhile.
    std::optional<ProgressTicker> ticker;
    {
        CallTurns::Turn turn(state_->turns);
        if (turn.Closed()) {
            SetOutcome(history, ClosedDrive());
            return history;
        }
        SetOutcome(history, OutcomeOf(state_->open->identity.FetchHistory(
                                bytes, records,
                                [&ticker, &progress](int count) { ticker.emplace(progress, count); })));
    }
    const bool goOn = !ticker || ticker->Finish();
    if (!history.ok()) return history;
    history.value.records = static_cast<unsigned>(records);
    if (!goOn) {
        SetOutcome(history, Failure(Outcome::Interrupted, "the history was interrupted"));
        return history;
    }
    for (int i = 0; i < records; ++i) {
        const std::uint8_t* record = &bytes[static_cast<std::size_t>(i) * kHistoryRecordBytes];
        if (record[0] == 0) continue;
        HistoryRecord event;
        event.index = i;
        event.number = record[0];
        event.mask = static_cast<unsigned>(record[2] | record[3] << 8);
        event.data = record[6];
        event.meaning = HistoryMeaning(event.number, event.mask);
        history.value.events.push_back(std::move(event));
    }
    return history;
}

int Drive::Timeout() const {
    return state_->timeoutMs;
}

Result<> Drive::SetTimeout(int ms) {
    if (ms < 1 || ms > 0xFFFF) return Failure(Outcome::Invalid, "the timeout is 1 to 65535 ms");
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) return ClosedDrive();
    if (Result<> set = OutcomeOfCall(state_->open->link.SetTimeout(ms)); !set.ok()) return set;
    state_->timeoutMs = ms;
    return {};
}

int Drive::Address() const {
    int address = 0;
    CallTurns::Turn turn(state_->turns);
    if (!turn.Closed()) state_->open->link.GetAddress(address);
    return address;
}

Result<> Drive::SetAddress(int address) {
    CallTurns::Turn turn(state_->turns);
    return turn.Closed() ? ClosedDrive() : OutcomeOfCall(state_->open->link.SetAddress(address));
}

bool Drive::Broadcast() const {
    return state_->broadcast;
}

Result<> Drive::SetBroadcast(bool on) {
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) return ClosedDrive();
    if (Result<> set = OutcomeOfCall(state_->open->link.SetBroadcast(on)); !set.ok()) return set;
    state_->broadcast = on;
    return {};
}

Result<std::string> Drive::Configure() {
    Result<std::string> configured;
    CallTurns::Turn turn(state_->turns);
    SetOutcome(configured,
               turn.Closed() ? ClosedDrive() : OutcomeOf(state_->open->link.Configure(configured.value)));
    return configured;
}

Result<std::vector<SerialPort>> Ports() {
    Result<std::vector<SerialPort>> listed;
    std::string why;
    if (!ListSerialPorts(listed.value, why)) {
        SetOutcome(listed, Failure(Outcome::Invalid, "cannot list the serial ports: " + why));
        return listed;
    }
    // The COM number that reaches each device: a QVT_PORT_COMn mapping, by its tty or a stable name, or the
    // system's own.
    for (SerialPort& port : listed.value) {
        for (int com = 1; com <= 255 && port.com.empty(); ++com) {
            const std::string variable = "QVT_PORT_COM" + std::to_string(com);
            const auto mapped = platform::GetEnv(variable.c_str());
            if (!mapped) continue;
            const std::string where = EndpointSettings::Where(*mapped);
            if (where != port.device &&
                std::find(port.stableNames.begin(), port.stableNames.end(), where) == port.stableNames.end())
                continue;
            port.com = "COM" + std::to_string(com);
            if (where.size() < mapped->size()) port.options = mapped->substr(where.size() + 1);
        }
        for (int com = 1; com <= 255 && port.com.empty(); ++com)
            if (SystemDeviceFor(com) == port.device) port.com = "COM" + std::to_string(com);
    }
    return listed;
}

std::string VirtualDriveProgram() {
    return SimProgramPath();
}

const char* Version() {
    return QVTDEVICE_VERSION;
}

} // namespace qvtdevice
