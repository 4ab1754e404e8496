// qvt_model_check: the engine, CComPort and the port service's receiver against drive and adapter models in
// virtual time (LineModel.h): no sleeps, no threads, every schedule the same each time it runs.
//
//   qvt_model_check [--sample] [--random N] [--seed S] [--timeout MS] [--verbose]
//
// The sweep puts one fault at each exchange of each operation (the first exchange, inside a history, between
// a field write's read and its write, between a double word's halves, the identification's register 10),
// of each kind, late replies from 0 to 4 timeouts in steps of a character time, think times of 0, 1, 3,
// 10, 20 and 45 ms, each delivery model, on a line that waits in microseconds and one that waits in whole
// milliseconds, for a drive that queues requests and for one that ignores them while busy. Then random
// schedules of several faults. Every operation is checked against the same operation run on a copy of the
// drive on a faultless line: its value when it succeeded, the frames it sent (the same, but for the
// repeats a busy or G reply asks for), and its time against the bound of protocol/OperationBound.h.
//
// Some histories of several faults put the same bytes at the same times on the line as a history that
// must succeed; the wrong values they give are counted by class (ClassOf), and every other wrong value,
// frame or overrun fails the run. --sample runs a coarser sweep and fewer random schedules.
#include "data/SData.h"
#include "platform/ClassCreation.h"
#include "port/CComPort.h"
#include "port/IPortService.h"
#include "portservice/FrameReceiver.h"
#include "portservice/PortService.h"
#include "protocol/OperationBound.h"
#include "protocol/QvtProtocol.h"
#include "sim/DriveFrame.h"
#include "sim/DriveModel.h"
#include "tests/model/LineModel.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using model::Clock;
using model::Delivery;
using model::DriveTiming;
using model::FaultKind;
using model::ModelFault;
using model::ModelLine;
using Micros = std::chrono::microseconds;
using std::chrono::milliseconds;

struct Operation {
    enum class Kind { Read, Write, History };
    const char* name;
    Kind kind;
    int number;
    std::uint16_t value = 0;
    // Operations that go on after a failed exchange (the identification reads register 1 whatever register
    // 10 gave).
    int continuations = 0;
};

const Operation kOperations[] = {
    {"read 1005", Operation::Kind::Read, 1005},
    {"read 3150 (double word)", Operation::Kind::Read, 3150},
    {"read 2000 (entry field 0)", Operation::Kind::Read, 2000},
    {"write 3110 (bit field)", Operation::Kind::Write, 3110, 2},
    {"write 1020", Operation::Kind::Write, 1020, 0x4D2},
    {"identification", Operation::Kind::Read, 65000, 0, 1},
    {"history", Operation::Kind::History, 0},
};
const Operation kFollowUps[] = {
    {"read 1021", Operation::Kind::Read, 1021},
    {"write 3111 (bit field)", Operation::Kind::Write, 3111, 1},
    {"read 1022", Operation::Kind::Read, 1022},
    {"identification", Operation::Kind::Read, 65000, 0, 1},
    {"read 3150 (double word)", Operation::Kind::Read, 3150},
};

struct LineConfig {
    Delivery delivery = Delivery::Byte;
    bool millisecondWaits = false;
    DriveTiming drive;
    milliseconds timeout{100};
    bool echoes = false; // the adapter hands back each request
};

std::string Describe(const LineConfig& line) {
    char text[160];
    std::snprintf(text, sizeof text, "%s%s%s, think %lld ms, %s%s", model::DeliveryName(line.delivery),
                  line.echoes ? " echoing" : "", line.millisecondWaits ? " (ms waits)" : "",
                  static_cast<long long>(line.drive.think.count() / 1000),
                  line.drive.ignoresWhileBusy ? "ignores while busy" : "queues",
                  line.drive.silentRegister10 ? ", never answers register 10" : "");
    return text;
}

qvtsim::DriveOptions DriveSettings() {
    qvtsim::DriveOptions options;
    options.variant = qvtsim::DriveVariant::Qvt5;
    options.historyLength = 64;
    options.historyEvents = qvtsim::SeededHistory(7, 80);
    return options;
}

// The line the next port service opens, and where it is once open.
LineConfig pendingLine;
qvtsim::DriveModel* pendingDrive = nullptr;
std::uint64_t pendingSeed = 1;
ModelLine* openedLine = nullptr;

std::unique_ptr<portservice::Line> OpenModelLine(const portservice::Endpoint&, portservice::OpenFailure&,
                                                 std::string&, milliseconds) {
    auto line = std::make_unique<ModelLine>(*pendingDrive, pendingLine.drive, pendingLine.delivery,
                                            pendingLine.millisecondWaits, pendingSeed);
    line->SetEcho(pendingLine.echoes);
    openedLine = line.get();
    return line;
}

// Port services on model lines, behind the port service's ProgID in this process.
class ModelServiceFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* service = new portservice::PortService(&OpenModelLine);
        const HRESULT result = service->QueryInterface(iid, object);
        service->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The engine on a model line through CComPort and the real port service, as a host has it.
class Rig {
public:
    Rig(qvtsim::DriveModel& drive, const LineConfig& line, std::uint64_t seed) {
        static ModelServiceFactory factory;
        static const bool registered =
            (platform::RegisterInProcessFactory(kPortServiceProgId, &factory), true);
        (void)registered;
        pendingLine = line;
        pendingDrive = &drive;
        pendingSeed = seed;
        openedLine = nullptr;
        ok_ = port_.open("COM:1,9600,E,8,1") != 0;
        line_ = openedLine;
        engine_.ComPort = &port_;
        engine_.SetTimeout(static_cast<unsigned short>(line.timeout.count()));
    }
    bool Ok() const { return ok_ && line_ != nullptr; }
    QvtProtocol& Engine() { return engine_; }
    ModelLine& Line() { return *line_; }

private:
    CComPort port_;
    ModelLine* line_ = nullptr;
    QvtProtocol engine_;
    bool ok_ = false;
};

struct OperationResult {
    int outcome = -1;
    double value = 0;
    int type = 0;
    std::vector<std::uint8_t> history;
};

OperationResult Run(QvtProtocol& engine, const Operation& operation) {
    OperationResult result;
    SData value;
    switch (operation.kind) {
    case Operation::Kind::Read:
        result.outcome = engine.ReadParameter(operation.number, 0, &value);
        if (result.outcome == 0) {
            value.GetData(result.value);
            result.type = value.GetType();
        }
        break;
    case Operation::Kind::Write:
        value = static_cast<unsigned short>(operation.value);
        result.outcome = engine.WriteParameter(operation.number, 0, &value);
        break;
    case Operation::Kind::History: {
        unsigned char outgoing[8] = {};
        unsigned char incoming[33] = {};
        std::int32_t length = 33;
        result.outcome = engine.ExchangePacket(0, outgoing, 8, incoming, &length);
        if (result.outcome == 0) result.history.assign(engine.History, engine.History + 64 * 32);
        break;
    }
    }
    return result;
}

// What the drive holds, as its reads give it, on a copy so that nothing of the drive changes.
std::vector<std::uint16_t> Contents(const qvtsim::DriveModel& drive) {
    qvtsim::DriveModel copy = drive;
    std::vector<std::uint16_t> words;
    for (int reg = 0; reg < 126; ++reg)
        words.push_back(
            qvtsim::DataWord(copy.Answer(qvtsim::MakeFrame(static_cast<std::uint8_t>(reg), 0, 0))));
    for (int entry = 0; entry < qvtsim::DriveModel::kEntryCount; ++entry) {
        copy.Answer(qvtsim::MakeFrame(0x9A, static_cast<std::uint8_t>(entry), 0));
        for (const std::uint8_t reg : {6, 7, 8, 11})
            words.push_back(qvtsim::DataWord(copy.Answer(qvtsim::MakeFrame(reg, 0, 0))));
    }
    return words;
}

struct Expected {
    OperationResult result;
    std::vector<qvtsim::Frame> frames;
    std::vector<std::uint16_t> contents;
};

// The operation on a copy of the drive over a faultless line; the virtual clock is put back after it.
Expected Oracle(const qvtsim::DriveModel& drive, const LineConfig& line, const Operation& operation) {
    const Clock::time_point now = model::Now();
    qvtsim::DriveModel copy = drive;
    LineConfig clean = line;
    // The same frames on a drive that answers everything: a drive that never answers register 10 is told
    // from one that refuses it only by the time the identification takes.
    clean.drive.ignoresWhileBusy = false;
    clean.drive.silentRegister10 = false;
    // An echo changes no frame the host sends; a fresh line that echoes is still learning it.
    clean.echoes = false;
    Expected expected;
    {
        Rig rig(copy, clean, 1);
        expected.result = Run(rig.Engine(), operation);
        expected.frames = rig.Line().Written();
    }
    expected.contents = Contents(copy);
    model::SetNow(now);
    return expected;
}

std::string FramesText(const std::vector<qvtsim::Frame>& frames, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < frames.size(); ++i) {
        char part[16];
        std::snprintf(part, sizeof part, "%s%02X %02X %02X %02X", i > from ? " | " : "", frames[i][0],
                      frames[i][1], frames[i][2], frames[i][3]);
        text += part;
    }
    return text;
}

std::string FaultsText(const std::vector<ModelFault>& faults) {
    std::string text = "; faults:";
    for (const ModelFault& fault : faults)
        text += " request " + std::to_string(fault.request) + " " + model::FaultName(fault.kind) +
                (fault.kind == FaultKind::Late ? " " + std::to_string(fault.lateness.count() / 1000) + " ms"
                                               : "") +
                (fault.kind == FaultKind::NoiseBefore || fault.kind == FaultKind::NoiseInside ||
                         fault.kind == FaultKind::NoiseInstead
                     ? " " + std::to_string(fault.noise) + " bytes"
                     : "");
    return text;
}

struct Tally {
    long schedules = 0, operations = 0, failedOperations = 0, faults = 0;
    long wrongUnlisted = 0, badFrames = 0, overBound = 0, mustSucceedFailed = 0;
    std::map<std::string, long> listed;
    double longestRatio = 0;
    bool verbose = false;
    std::string firstProblem;

    void Problem(const std::string& text) {
        if (firstProblem.empty() || verbose) {
            if (firstProblem.empty()) firstProblem = text;
            std::fprintf(stderr, "%s\n", text.c_str());
        }
    }
};

// Which listed class a wrong value falls in, given the faults of the schedule around it; empty for none.
std::string ClassOf(const ModelLine& line, std::uint64_t fromRequest) {
    bool late = false, unheard = false, frameNoise = false, noise = false;
    const auto& events = line.Events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].request < fromRequest) continue;
        if (events[i].ignored) unheard = true;
        // A reply still on its way when the host sent its next request came late, whatever held it up (a
        // late start, a queue behind a late reply, an adapter's delay).
        if (events[i].answered && i + 1 < events.size() &&
            events[i].replyEnd > events[i + 1].heard - 4 * line.Character())
            late = true;
    }
    // Behind an adapter that holds bytes back longer than the line knows, such a reply is late without a
    // fault: with one late reply more, it is the class of two.
    int lateFaults = late && line.HoldsBackUntold() ? 1 : 0;
    for (const auto& [kind, whole] : line.FaultsSince(fromRequest)) {
        if (kind == FaultKind::Late) {
            late = true;
            ++lateFaults;
        }
        if (kind == FaultKind::FrameNoise) frameNoise = true;
        if (whole && (kind == FaultKind::NoiseInstead || kind == FaultKind::NoiseBefore ||
                      kind == FaultKind::NoiseInside))
            noise = true;
    }
    if (frameNoise) return "a burst shaped like a frame in the reply's time";
    if (noise) return "noise whose bytes make whole valid frames";
    if (late && unheard) return "a late reply in the time of a request the drive did not answer";
    if (lateFaults > 1) return "a second late reply holding up the drive's queue again";
    return {};
}

// The frames sent are the faultless run's, but for the repeats that a busy or G reply asked for; a run
// that failed may stop early.
bool FramesAsExpected(const std::vector<qvtsim::Frame>& sent, std::size_t from,
                      const std::vector<qvtsim::Frame>& expected, const ModelLine& line, bool succeeded) {
    std::size_t j = 0;
    for (std::size_t i = from; i < sent.size(); ++i) {
        // Request number i is the one sent before sent[i].
        const FaultKind before = i > from ? line.FaultOf(i) : FaultKind::None;
        if (i > from && sent[i] == sent[i - 1] && (before == FaultKind::Busy || before == FaultKind::RepeatG))
            continue;
        if (j < expected.size() && sent[i] == expected[j]) {
            ++j;
            continue;
        }
        return false;
    }
    return !succeeded || j == expected.size();
}

struct Schedule {
    LineConfig line;
    std::vector<ModelFault> faults; // by the request's number within the operations below
    std::vector<Operation> operations;
    std::uint64_t seed = 1;
    // The operation that must succeed whatever the line did (the identification on a drive that never
    // answers register 10), when the timeout leaves room for it; -1 for none.
    int mustSucceed = -1;
    // On a faultless line every operation from this one on must succeed; -1 for none.
    int cleanFrom = -1;
};

void RunSchedule(const Schedule& schedule, Tally& tally) {
    ++tally.schedules;
    qvtsim::DriveModel drive(DriveSettings());
    QvtProtocol::HistoryCount = 64;
    Rig rig(drive, schedule.line, schedule.seed);
    if (!rig.Ok()) {
        tally.Problem("the model line did not open");
        ++tally.wrongUnlisted;
        return;
    }
    rig.Line().SetFaults(schedule.faults);
    tally.faults += static_cast<long>(schedule.faults.size());
    const portservice::LineTiming timing = rig.Line().Timing();
    portservice::SyncBounds bounds;
    qvt::LineAllowance allowance;
    allowance.timeout = schedule.line.timeout;
    allowance.overrun = portservice::FrameReceiver::Overrun(timing);
    allowance.resynchronise =
        portservice::FrameReceiver::ResynchroniseBound(timing, bounds, schedule.line.timeout);

    for (std::size_t n = 0; n < schedule.operations.size(); ++n) {
        const Operation& operation = schedule.operations[n];
        const Expected expected = Oracle(drive, schedule.line, operation);
        const std::size_t from = rig.Line().Written().size();
        const Clock::time_point start = model::Now();
        const OperationResult result = Run(rig.Engine(), operation);
        const auto took = model::Now() - start;
        ++tally.operations;
        if (result.outcome != 0) ++tally.failedOperations;
        const std::string where = "schedule " + std::to_string(tally.schedules) + " (" +
                                  Describe(schedule.line) + "), operation " + std::to_string(n) + " " +
                                  operation.name;
        bool wrong = false;
        // A value of a listed class read inside the operation (a history header, a field's register) may
        // make it send other frames and then fail.
        const bool wrongBefore = !ClassOf(rig.Line(), 1).empty();
        if (result.outcome == 0) {
            if (operation.kind == Operation::Kind::Write)
                wrong = Contents(drive) != expected.contents;
            else
                wrong = result.value != expected.result.value || result.type != expected.result.type ||
                        result.history != expected.result.history || expected.result.outcome != 0;
        }
        if (wrong) {
            // A reply can stay owed over several operations: the class is judged from the whole schedule.
            const std::string listed = ClassOf(rig.Line(), 1);
            if (listed.empty()) {
                ++tally.wrongUnlisted;
                tally.Problem(where + ": a wrong value reported as success (" + std::to_string(result.value) +
                              " for " + std::to_string(expected.result.value) + ")" +
                              FaultsText(schedule.faults));
            } else {
                ++tally.listed[listed];
                if (tally.verbose)
                    std::fprintf(stderr, "%s: listed: %s%s\n", where.c_str(), listed.c_str(),
                                 FaultsText(schedule.faults).c_str());
            }
        }
        if (!FramesAsExpected(rig.Line().Written(), from, expected.frames, rig.Line(), result.outcome == 0) &&
            !wrongBefore) {
            // Frames built from a wrong value of a listed class belong to that wrong value.
            tally.Problem(where +
                          ": frames the operation does not send: " + FramesText(rig.Line().Written(), from) +
                          " instead of " + FramesText(expected.frames, 0) + FaultsText(schedule.faults));
        }
        const auto bound =
            qvt::OperationBound(static_cast<int>(expected.frames.size()), operation.continuations, allowance);
        const double ratio = std::chrono::duration<double>(took) / std::chrono::duration<double>(bound);
        if (ratio > tally.longestRatio) tally.longestRatio = ratio;
        if (took > bound) {
            ++tally.overBound;
            tally.Problem(where + ": took " + std::to_string(took.count() / 1000) +
                          " us, over its bound of " +
                          std::to_string(std::chrono::duration_cast<Micros>(bound).count()) + " us");
        }
        if (schedule.cleanFrom >= 0 && static_cast<int>(n) >= schedule.cleanFrom && result.outcome != 0) {
            ++tally.mustSucceedFailed;
            tally.Problem(where + ": failed with " + std::to_string(result.outcome) + " on a faultless line");
        }
        if (static_cast<int>(n) == schedule.mustSucceed && result.outcome != 0) {
            ++tally.mustSucceedFailed;
            tally.Problem(where + ": failed with " + std::to_string(result.outcome) +
                          " on a drive that never " + "answers register 10");
        }
    }
}

std::vector<Operation> Warmup() {
    // Eight clean exchanges make the drive's reply time known.
    std::vector<Operation> operations;
    for (int i = 0; i < 8; ++i)
        operations.push_back({"warm-up read", Operation::Kind::Read, 1001 + i});
    return operations;
}

std::vector<LineConfig> Lines(bool sample, milliseconds timeout) {
    std::vector<LineConfig> lines;
    const std::vector<Delivery> deliveries = {Delivery::Unpaced, Delivery::Byte, Delivery::Fifo,
                                              Delivery::Usb16,   Delivery::Usb1, Delivery::Usb16Untimed};
    const std::vector<int> thinks =
        sample ? std::vector<int>{0, 20, 45} : std::vector<int>{0, 1, 3, 10, 20, 45};
    // Adapters that echo: on a UART, byte by byte, and behind USB latency timers.
    const std::vector<Delivery> echoing = {Delivery::Unpaced, Delivery::Byte, Delivery::Fifo, Delivery::Usb16,
                                           Delivery::Usb1};
    for (const bool echoes : {false, true})
        for (const Delivery delivery : echoes ? echoing : deliveries)
            for (const bool ms : {false, true})
                for (const int think : thinks)
                    for (const bool ignores : {false, true}) {
                        // The sample keeps the echoing adapters' extremes: no think time and the longest,
                        // microsecond waits, a drive that queues.
                        if (sample && echoes && (ms || ignores || think == 20)) continue;
                        LineConfig line;
                        line.echoes = echoes;
                        line.delivery = delivery;
                        line.millisecondWaits = ms;
                        line.drive.think = milliseconds(think);
                        line.drive.turnaround = delivery == Delivery::Unpaced ? Micros(100) : Micros(1000);
                        line.drive.ignoresWhileBusy = ignores;
                        line.timeout = timeout;
                        lines.push_back(line);
                    }
    return lines;
}

// Whether the timeout leaves room for placing register 1's reply after register 10 went unanswered: the
// drive's own reply time, then its think time, a frame and the line's quiet time.
bool RoomToPlace(const LineConfig& line, const portservice::LineTiming& timing) {
    const portservice::SyncBounds bounds;
    const auto reply = 8 * std::max(timing.character, Micros(50)) + line.drive.turnaround + timing.quiet;
    const auto need =
        reply + bounds.Think() + 4 * portservice::kSerialLineTiming.character + 2 * timing.quiet;
    return need < line.timeout;
}

void Sweep(bool sample, int every, milliseconds timeout, Tally& tally) {
    const FaultKind kinds[] = {FaultKind::LostRequest, FaultKind::Late,        FaultKind::BadCheck,
                               FaultKind::NoiseBefore, FaultKind::NoiseInside, FaultKind::NoiseInstead,
                               FaultKind::FrameNoise,  FaultKind::LostByte,    FaultKind::Busy,
                               FaultKind::RepeatG};
    const Micros step = sample ? std::chrono::duration_cast<Micros>(timeout) / 8 : Micros(1146);
    const std::vector<LineConfig> lines = Lines(sample, timeout);
    for (std::size_t n = 0; n < lines.size(); n += static_cast<std::size_t>(every)) {
        const LineConfig& line = lines[n];
        // Without faults, every operation succeeds once the line has shown what its adapter does (an
        // echo is learnt from the first exchange).
        Schedule clean;
        clean.line = line;
        clean.operations = Warmup();
        for (const Operation& operation : kOperations)
            clean.operations.push_back(operation);
        clean.cleanFrom = 1;
        RunSchedule(clean, tally);
        for (const Operation& operation : kOperations) {
            const std::uint64_t first = 9; // after the warm-up's eight requests
            // The exchanges of the operation, from its faultless run.
            qvtsim::DriveModel probe(DriveSettings());
            const std::size_t exchanges = Oracle(probe, line, operation).frames.size();
            std::vector<std::size_t> positions;
            for (std::size_t p = 0; p < exchanges; ++p)
                if (!sample || operation.kind != Operation::Kind::History || p < 3 || p + 1 == exchanges ||
                    p == exchanges / 2)
                    positions.push_back(p);
            for (const std::size_t position : positions)
                for (const FaultKind kind : kinds) {
                    std::vector<Micros> latenesses = {Micros(0)};
                    if (kind == FaultKind::Late) {
                        latenesses.clear();
                        for (Micros late = Micros(0); late <= 4 * std::chrono::duration_cast<Micros>(timeout);
                             late += step)
                            latenesses.push_back(late);
                    }
                    for (const Micros late : latenesses) {
                        Schedule schedule;
                        schedule.line = line;
                        schedule.operations = Warmup();
                        schedule.operations.push_back(operation);
                        for (const Operation& next : kFollowUps)
                            schedule.operations.push_back(next);
                        ModelFault fault;
                        fault.request = first + position;
                        fault.kind = kind;
                        fault.lateness = late;
                        fault.noise = 1 + static_cast<int>(position % 3) * 2; // 1, 3 or 5 bytes
                        schedule.faults = {fault};
                        schedule.seed = tally.schedules + 1;
                        RunSchedule(schedule, tally);
                    }
                }
        }
        // A drive that never answers register 10: the identification must still succeed.
        LineConfig silent = line;
        silent.drive.silentRegister10 = true;
        Schedule schedule;
        schedule.line = silent;
        schedule.operations = Warmup();
        schedule.operations.push_back({"identification", Operation::Kind::Read, 65000, 0, 1});
        schedule.operations.push_back({"read 1021", Operation::Kind::Read, 1021});
        schedule.operations.push_back({"identification", Operation::Kind::Read, 65000, 0, 1});
        qvtsim::DriveModel probe(DriveSettings());
        pendingLine = silent;
        if (RoomToPlace(silent, ModelLine(probe, silent.drive, silent.delivery, false, 1).Timing()))
            schedule.mustSucceed = 8;
        RunSchedule(schedule, tally);
    }
}

void RandomSchedules(long count, std::uint64_t seed, milliseconds timeout, long only, Tally& tally) {
    std::mt19937_64 random(seed);
    const std::vector<LineConfig> lines = Lines(false, timeout);
    const FaultKind kinds[] = {FaultKind::LostRequest, FaultKind::Late,        FaultKind::BadCheck,
                               FaultKind::NoiseBefore, FaultKind::NoiseInside, FaultKind::NoiseInstead,
                               FaultKind::FrameNoise,  FaultKind::LostByte,    FaultKind::Busy,
                               FaultKind::RepeatG};
    for (long n = 0; n < count; ++n) {
        Schedule schedule;
        const bool run = only == 0 || tally.schedules + 1 == only;
        schedule.line = lines[random() % lines.size()];
        schedule.line.drive.silentRegister10 = random() % 8 == 0;
        schedule.operations = Warmup();
        const int operations = 4 + static_cast<int>(random() % 5);
        for (int i = 0; i < operations; ++i) {
            const std::size_t pick = random() % 8;
            schedule.operations.push_back(pick < 6 ? kOperations[pick] : kFollowUps[pick - 6]);
        }
        // Several faults among the requests after the warm-up.
        const int faults = 2 + static_cast<int>(random() % 3);
        for (int i = 0; i < faults; ++i) {
            ModelFault fault;
            fault.request = 9 + random() % 24;
            fault.kind = kinds[random() % std::size(kinds)];
            fault.lateness = Micros(
                static_cast<long>(random() % (4 * 1000 * static_cast<unsigned long>(timeout.count()))));
            fault.noise = 1 + static_cast<int>(random() % 8);
            schedule.faults.push_back(fault);
        }
        schedule.seed = random();
        if (run) {
            RunSchedule(schedule, tally);
        } else {
            ++tally.schedules;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Every operation copies the drive (its memory is 200 KB) for the faultless run beside it: memory
    // freed is kept for the next copy rather than given back to the system and faulted in again.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    bool sample = false;
    bool sweep = true;
    int every = 1; // the sweep's lines: each, or every so many
    long only = 0; // a random schedule's number, to run that one alone
    long randomCount = 1000000;
    std::uint64_t seed = 1;
    milliseconds timeout{100};
    Tally tally;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--sample") {
            sample = true;
        } else if (option == "--only" && value != nullptr) {
            only = std::atol(value), ++i;
            sweep = false;
        } else if (option == "--every" && value != nullptr) {
            every = std::max(1, std::atoi(value)), ++i;
        } else if (option == "--verbose") {
            tally.verbose = true;
        } else if (option == "--random" && value != nullptr) {
            randomCount = std::atol(value), ++i;
        } else if (option == "--seed" && value != nullptr) {
            seed = std::strtoull(value, nullptr, 10), ++i;
        } else if (option == "--timeout" && value != nullptr) {
            timeout = milliseconds(std::atol(value)), ++i;
        } else {
            std::fprintf(stderr, "usage: qvt_model_check [--sample] [--every N] [--random N] [--seed S] "
                                 "[--timeout MS] [--verbose]\n");
            return 2;
        }
    }
    if (sample && randomCount == 1000000) randomCount = 20000;
    model::InstallVirtualClock();
    if (sweep) Sweep(sample, every, timeout, tally);
    const long swept = tally.schedules;
    const Tally afterSweep = tally;
    RandomSchedules(randomCount, seed, timeout, only, tally);

    std::printf("model check, timeout %lld ms%s\n", static_cast<long long>(timeout.count()),
                sample ? " (sample)" : "");
    std::printf("  sweep: %ld schedules of one fault, wrong values outside the listed classes %ld\n", swept,
                afterSweep.wrongUnlisted);
    for (const auto& [name, count] : afterSweep.listed)
        std::printf("    listed: %s: %ld\n", name.c_str(), count);
    std::printf("  random: %ld schedules, %ld faults\n", tally.schedules - swept,
                tally.faults - afterSweep.faults);
    for (const auto& [name, count] : tally.listed) {
        const long inSweep = afterSweep.listed.count(name) ? afterSweep.listed.at(name) : 0;
        std::printf("    listed: %s: %ld (%.2e per operation)\n", name.c_str(), count - inSweep,
                    static_cast<double>(count - inSweep) /
                        static_cast<double>(std::max(1L, tally.operations - afterSweep.operations)));
    }
    std::printf(
        "  operations %ld (%ld failed); wrong values outside the listed classes %ld; frames not sent by "
        "the operations %ld; over their bound %ld (longest %.2f of it); operations failed on a faultless "
        "line or identifications on a drive "
        "that never answers register 10 %ld\n",
        tally.operations, tally.failedOperations, tally.wrongUnlisted, tally.badFrames, tally.overBound,
        tally.longestRatio, tally.mustSucceedFailed);
    const bool failed =
        tally.wrongUnlisted > 0 || tally.badFrames > 0 || tally.overBound > 0 || tally.mustSucceedFailed > 0;
    return failed ? 1 : 0;
}
