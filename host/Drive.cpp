#include "qvtdevice/Drive.h"

#include "host/CallTurns.h"
#include "host/DriveFacts.h"
#include "host/DriveIdentity.h"
#include "host/DriveLine.h"
#include "host/HostSystem.h"
#include "host/LineHandOver.h"
#include "host/LineOptions.h"
#include "host/ObjectLink.h"
#include "host/OpenFailure.h"
#include "host/Outcomes.h"
#include "host/PortChoice.h"
#include "host/ProgressTicker.h"
#include "host/RequestChecks.h"

#include <atomic>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

namespace qvtdevice {

namespace {

std::vector<std::string> SplitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

Result<> ClosedDrive() {
    return Failure(Outcome::NotOpened, "the drive is closed");
}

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
    DriveLine line;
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

void Drive::Cancel() {
    state_->line.Cancel();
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
        held.line.Attach(handOver.HostLineOf());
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
    CallUnderWay call(state_->line, state_->label);
    SetOutcome(read, turn.Closed()
                         ? ClosedDrive()
                         : call.Settled(OutcomeOf(state_->open->identity.Read(parameter, kind, read.value))));
    return read;
}

std::vector<Result<Value>> Drive::ReadMany(const std::vector<Parameter>& parameters, ValueKind kind) {
    std::vector<Result<Value>> reads(parameters.size());
    CallTurns::Turn turn(state_->turns);
    CallUnderWay call(state_->line, state_->label);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!ValidParameter(parameters[i]))
            SetOutcome(reads[i], BadParameter(parameters[i]));
        else if (turn.Closed())
            SetOutcome(reads[i], ClosedDrive());
        else
            SetOutcome(reads[i], call.Settled(OutcomeOf(
                                     state_->open->identity.Read(parameters[i], kind, reads[i].value))));
    }
    return reads;
}

namespace {

Result<> ReadBack(DriveIdentity& identity, Parameter parameter, const Value& written) {
    Value back;
    if (Result<> read = OutcomeOf(identity.Read(parameter, written.kind, back)); !read.ok()) return read;
    return CompareReadBack(written, back);
}

} // namespace

Result<> Drive::Write(Parameter parameter, std::int64_t integer, ValueKind kind, Verify verify) {
    if (!ValidParameter(parameter)) return BadParameter(parameter);
    std::string why;
    const std::optional<Value> value = IntegerToWrite(parameter.number, integer, kind, why);
    if (!value) return Failure(Outcome::Invalid, why);
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) return ClosedDrive();
    CallUnderWay call(state_->line, state_->label);
    OpenDrive& open = *state_->open;
    if (Result<> written = OutcomeOf(open.link.Write(parameter, *value)); !written.ok())
        return call.Settled(written);
    return call.Settled(verify == Verify::ReadBack ? ReadBack(open.identity, parameter, *value) : Result<>{});
}

Result<> Drive::WriteFloat(Parameter parameter, float real, Verify verify) {
    if (!ValidParameter(parameter)) return BadParameter(parameter);
    std::string why;
    const std::optional<Value> value = FloatToWrite(parameter.number, real, why);
    if (!value) return Failure(Outcome::Invalid, why);
    CallTurns::Turn turn(state_->turns);
    if (turn.Closed()) return ClosedDrive();
    CallUnderWay call(state_->line, state_->label);
    OpenDrive& open = *state_->open;
    if (Result<> written = OutcomeOf(open.link.Write(parameter, *value)); !written.ok())
        return call.Settled(written);
    return call.Settled(verify == Verify::ReadBack ? ReadBack(open.identity, parameter, *value) : Result<>{});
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
    CallUnderWay call(state_->line, state_->label);
    for (const auto& [number, value] : reads) {
        SetOutcome(ident,
                   call.Settled(OutcomeOf(state_->open->identity.Read(number, ValueKind::Auto, *value))));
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
        CallUnderWay call(state_->line, state_->label);
        SetOutcome(read, turn.Closed() ? ClosedDrive()
                                       : call.Settled(OutcomeOf(state_->open->identity.Read(
                                             kStatusNumber, ValueKind::DWord, word))));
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
        CallUnderWay call(state_->line, state_->label);
        SetOutcome(history, call.Settled(OutcomeOf(state_->open->identity.FetchHistory(
                                bytes, records,
                                [&ticker, &progress](int count) { ticker.emplace(progress, count); }))));
    }
    const bool goOn = !ticker || ticker->Finish();
    if (!history.ok()) return history;
    history.value.records = static_cast<unsigned>(records);
    if (!goOn) {
        SetOutcome(history, Failure(Outcome::Interrupted, "the history was interrupted"));
        return history;
    }
    history.value.events = HistoryEvents(bytes, records);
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
    CallUnderWay call(state_->line, state_->label);
    SetOutcome(configured, turn.Closed()
                               ? ClosedDrive()
                               : call.Settled(OutcomeOf(state_->open->link.Configure(configured.value))));
    return configured;
}

std::string VirtualDriveProgram() {
    return SimProgramPath();
}

const char* Version() {
    return QVTDEVICE_VERSION;
}

} // namespace qvtdevice
