// qvt_soak: the engine, CComPort and the real port service against the virtual drive, with faults of every
// kind at random frames: lost requests, damaged check bytes, busy and G replies, refusals, noise before and
// inside replies, lost reply bytes, and replies late by one to three timeouts. Every value read is checked
// against what the drive holds; a wrong value reported as success is the one thing that must never happen.
//
//   qvt_soak [--ops N] [--paced] [--rate R] [--seed S] [--timeout MS] [--recovery-within N]
//            [--think MS] [--delivery byte|fifo|usb[:MS]] [--echo auto|on]
//
// --think gives the drive a think time: it answers one request at a time, each reply no sooner than that
// after the reply before, so a late reply holds up the requests behind it. --delivery (paced only) says
// how the host's adapter hands the replies on: each character as it crosses, a UART's FIFO, or a USB
// adapter's latency timer (see qvt-sim --help). --echo puts an adapter that hands back each request in
// front of the drive, and tells the line to judge that (auto) or to expect it (on).
//
// It prints the operations, the faults by kind, the wrong values reported as success (apart, those in the
// classes of several faults that no receiver can tell from a history that must succeed: a late reply while
// the drive never heard a later request, a second late reply; docs/frame-synchronisation.md), the
// operations that took longer than their bound, how many operations it took to recover after each fault (the
// operations after it up to the first that succeeds; one whose own reply the drive held back behind a late
// reply until after its timeout is counted with the fault), and the memory in use at the start and the end;
// it exits with 1 when a value was wrong outside those classes, an operation overran its bound or, with
// --recovery-within, a recovery took more operations than that (one more after a fault that came while the
// line was still recovering from another). (A machine busy with other work can stall the
// drive for longer than the line's quiet time, which costs an operation more but never a wrong value: the
// short runs of the test command hold only the zeros.)
#include "data/SData.h"
#include "port/CComPort.h"
#include "portservice/FrameReceiver.h"
#include "protocol/OperationBound.h"
#include "protocol/QvtProtocol.h"
#include "sim/AdapterDelivery.h"
#include "sim/FaultPlan.h"
#include "support/TestSupport.h"
#include "support/posix/SimProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qvtsim::FaultKind;

struct Settings {
    long operations = 100000;
    bool paced = false;
    double rate = 0.05;
    std::uint64_t seed = 1;
    unsigned short timeout = 0;     // 0: 50 ms unpaced, 100 ms paced
    long recoveryWithin = 0;        // 0: not checked
    unsigned think = 0;             // ms
    std::string delivery;           // empty: the drive's default
    std::string echo;               // empty: an adapter that does not echo
    portservice::SyncBounds bounds; // the line's settings, as its endpoint text gives them
};

bool ParseSettings(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--paced") {
            settings.paced = true;
        } else if (option == "--ops" && value != nullptr) {
            settings.operations = std::atol(value), ++i;
        } else if (option == "--rate" && value != nullptr) {
            settings.rate = std::atof(value), ++i;
        } else if (option == "--seed" && value != nullptr) {
            settings.seed = std::strtoull(value, nullptr, 10), ++i;
        } else if (option == "--recovery-within" && value != nullptr) {
            settings.recoveryWithin = std::atol(value), ++i;
        } else if (option == "--timeout" && value != nullptr) {
            settings.timeout = static_cast<unsigned short>(std::atoi(value)), ++i;
        } else if (option == "--think" && value != nullptr) {
            settings.think = static_cast<unsigned>(std::atoi(value)), ++i;
        } else if (option == "--delivery" && value != nullptr) {
            settings.delivery = value, ++i;
        } else if (option == "--echo" && value != nullptr &&
                   (std::string(value) == "auto" || std::string(value) == "on")) {
            settings.echo = value, ++i;
        } else {
            std::fprintf(stderr, "usage: qvt_soak [--ops N] [--paced] [--rate R] [--seed S] [--timeout MS] "
                                 "[--recovery-within N] [--think MS] [--delivery byte|fifo|usb[:MS]] "
                                 "[--echo auto|on]\n");
            return false;
        }
    }
    if (settings.timeout == 0) settings.timeout = settings.paced ? 100 : 50;
    // An adapter gathers by the line's time, which only a paced line has.
    if (!settings.delivery.empty() && (!settings.paced || !qvtsim::DeliveryModel::Parse(settings.delivery))) {
        std::fprintf(stderr, "qvt_soak: --delivery takes byte, fifo, usb or usb:MS, and only with --paced\n");
        return false;
    }
    return settings.operations > 0 && settings.rate >= 0 && settings.rate <= 1;
}

// Each kind of fault at an equal share of the rate.
std::vector<std::string> FaultTexts(unsigned short timeout) {
    return {"no-reply",  "bad-check",
            "busy:2",    "g-reply",
            "refuse:46", "refuse:4A",
            "noise:1-8", "noise-inside:1-8",
            "lost-byte", "late:" + std::to_string(timeout) + "-" + std::to_string(3 * timeout)};
}

long ResidentKilobytes() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The frame numbers the drive has taken since the last call, from its trace ("<seconds> #N ...").
class FrameLog {
public:
    explicit FrameLog(int fd) : fd_(fd) {}
    std::vector<std::uint64_t> Take() {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
        std::vector<std::uint64_t> frames;
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            const std::size_t hash = line.find(" #");
            if (hash != std::string::npos)
                frames.push_back(std::strtoull(line.c_str() + hash + 2, nullptr, 10));
        }
        return frames;
    }

private:
    int fd_;
    std::string pending_;
};

// What the drive may hold in a register that the soak writes: one value once a read or a write has shown
// it, more after a write that failed (it may or may not have been carried out).
using Candidates = std::set<std::uint16_t>;

// The drive's register 69 holds eight 2-bit fields, parameters 3160 to 3167, from its lowest bits up.
std::uint16_t WithField(std::uint16_t word, int field, std::uint16_t value) {
    const int shift = 2 * field;
    return static_cast<std::uint16_t>((word & ~(0x3u << shift)) | ((value & 0x3u) << shift));
}

struct Totals {
    long operations = 0;
    long failed = 0;
    long wrong = 0; // outside the listed classes
    std::map<std::string, long> listed;
    long overBound = 0;
    std::map<std::string, long> faults;
    long recoveries = 0;
    long recoverySum = 0;
    long recoveryMax = 0;
    // Recoveries from a fault that came while the line was still recovering from another: two faults in
    // a row (a late reply, then a damaged frame behind it) leave what is owed uncertain for one operation
    // more.
    long compoundRecoveries = 0;
    long compoundRecoveryMax = 0;
    Clock::duration longest{};
};

class Soak {
public:
    Soak(const Settings& settings, CComPort& port, FrameLog& frames, const qvtsim::FaultPlan& plan)
        : settings_(settings), frames_(frames), plan_(plan), random_(settings.seed * 7919 + 17) {
        engine_.ComPort = &port;
        engine_.SetTimeout(settings.timeout);
    }

    void RunOne();
    const Totals& Result() const { return totals_; }

private:
    // The listed class a wrong value of the operation just run falls in, from the faults of the last
    // operations; empty for none.
    std::string ListedClass() const;
    int Read(int number, double& value) {
        SData data;
        data.SetType(TD_DWORD);
        const int outcome = engine_.ReadParameter(number, 0, &data);
        data.GetData(value);
        return outcome;
    }
    int Write(int number, std::uint16_t value) {
        SData data(static_cast<unsigned short>(value));
        return engine_.WriteParameter(number, 0, &data);
    }
    void Check(bool succeeded, bool right, const char* what, double value) {
        if (!succeeded || right) return;
        wrongNow_ = true;
        std::printf("wrong value reported as success: %s read %.0f (operation %ld)\n", what, value,
                    totals_.operations);
    }

    Settings settings_;
    FrameLog& frames_;
    const qvtsim::FaultPlan& plan_;
    std::mt19937_64 random_;
    QvtProtocol engine_;
    Candidates register40_{0x2828};
    Candidates register69_{0x4545};
    bool recovering_ = false;
    bool compound_ = false; // the latest fault came while recovering from another
    long sinceFault_ = 0;
    Clock::time_point heldUntil_{}; // when the latest late reply was due
    long sinceLate_ = 0;            // operations begun since then
    // The replies queued behind a late one come after it, each an exchange and the drive's think time
    // after the one before.
    const Clock::duration kReplyQueueTime =
        std::chrono::milliseconds((settings_.paced ? 30 : 2) + static_cast<long>(settings_.think));
    Totals totals_;
    std::vector<std::string> recent_; // the last operations, for a report on a slow recovery or a wrong value
    std::vector<std::vector<FaultKind>> recentFaults_; // the faults of the same operations' frames
    bool wrongNow_ = false;                            // the operation running gave a wrong value
};

std::string Soak::ListedClass() const {
    // The histories of several faults that put the same bytes at the same times on the line as one that
    // must succeed (docs/frame-synchronisation.md): a late reply while the drive never heard a later
    // request, or a second late reply holding up the queue again.
    int late = 0;
    bool lost = false;
    for (const auto& kinds : recentFaults_)
        for (const FaultKind kind : kinds) {
            if (kind == FaultKind::Late) ++late;
            if (kind == FaultKind::NoReply) lost = true;
        }
    if (late > 0 && lost) return "a late reply in the time of a request the drive did not answer";
    if (late > 1) return "a second late reply holding up the drive's queue again";
    return {};
}

void Soak::RunOne() {
    const int kind = static_cast<int>(random_() % 100);
    const Clock::time_point start = Clock::now();
    bool succeeded = false;
    double value = -1;
    if (kind < 40) {
        static constexpr int kPlain[] = {5, 21, 22, 23};
        const int reg = kPlain[random_() % 4];
        succeeded = Read(1000 + reg, value) == 0;
        Check(succeeded, value == reg * 0x0101, "a plain register", value);
    } else if (kind < 50) {
        succeeded = Read(3150, value) == 0;
        Check(succeeded, value == 0x0002A3F1, "the 32-bit operating counter", value);
    } else if (kind < 65) {
        const auto written = static_cast<std::uint16_t>(random_());
        succeeded = Write(1040, written) == 0;
        if (succeeded) register40_.clear();
        register40_.insert(written);
    } else if (kind < 80) {
        succeeded = Read(1040, value) == 0;
        Check(succeeded, register40_.count(static_cast<std::uint16_t>(value)) != 0, "register 40", value);
        if (succeeded) register40_ = {static_cast<std::uint16_t>(value)};
    } else if (kind < 90) {
        const int field = static_cast<int>(random_() % 8);
        const auto fieldValue = static_cast<std::uint16_t>(random_() % 4);
        succeeded = Write(3160 + field, fieldValue) == 0;
        Candidates after;
        for (const std::uint16_t word : register69_)
            after.insert(WithField(word, field, fieldValue));
        if (!succeeded) after.insert(register69_.begin(), register69_.end());
        register69_ = after;
    } else {
        succeeded = Read(1069, value) == 0;
        Check(succeeded, register69_.count(static_cast<std::uint16_t>(value)) != 0, "register 69", value);
        if (succeeded) register69_ = {static_cast<std::uint16_t>(value)};
    }
    const Clock::duration took = Clock::now() - start;
    ++totals_.operations;
    std::string description =
        "operation " + std::to_string(totals_.operations) + " (kind " + std::to_string(kind) +
        "): " + (succeeded ? "success" : "failed") + " after " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
    if (!succeeded) ++totals_.failed;

    const std::vector<std::uint64_t> frames = frames_.Take();
    ++sinceLate_;
    bool faulted = false;
    std::vector<FaultKind> kinds;
    for (const std::uint64_t frame : frames) {
        const qvtsim::Fault fault = plan_.FaultFor(frame);
        if (fault.kind == FaultKind::None) continue;
        faulted = true;
        kinds.push_back(fault.kind);
        if (fault.kind == FaultKind::Late) {
            // A late reply fails its exchange, the operation's last: its request went out a timeout before
            // the operation ended (after whatever re-synchronisation the operation began with).
            const Clock::time_point requested =
                start + std::max<Clock::duration>(took - std::chrono::milliseconds(settings_.timeout),
                                                  Clock::duration::zero());
            heldUntil_ =
                std::max(heldUntil_, requested + std::chrono::milliseconds(plan_.ArgumentFor(fault, frame)));
            sinceLate_ = 0;
        }
        const std::string name = qvtsim::FaultPlan::Describe(fault);
        description += ", frame " + std::to_string(frame) + " " + name + " (" +
                       std::to_string(plan_.ArgumentFor(fault, frame)) + ")";
        ++totals_.faults[name.substr(0, name.find(':')) +
                         (fault.kind == FaultKind::Refuse ? name.substr(name.find(':')) : "")];
    }
    // The operation's bound from what the line may add to each exchange (a receive's overrun on a line that
    // keeps sending, a re-synchronisation before the first request), with room for the scheduler.
    const auto exchanges = static_cast<long>(std::max<std::size_t>(frames.size(), 1));
    qvt::LineAllowance allowance;
    allowance.timeout = std::chrono::milliseconds(settings_.timeout);
    const portservice::LineTiming timing =
        portservice::FrameReceiver::EffectiveTiming(portservice::kStreamLineTiming, settings_.bounds);
    allowance.overrun = portservice::FrameReceiver::Overrun(timing);
    allowance.resynchronise =
        portservice::FrameReceiver::ResynchroniseBound(timing, settings_.bounds, allowance.timeout);
    const auto bound = qvt::OperationBound(static_cast<int>(exchanges), 1, allowance) +
                       (2 * exchanges + 1) * std::chrono::milliseconds(16);
    totals_.longest = std::max(totals_.longest, took);
    if (took > bound) {
        ++totals_.overBound;
        std::printf("operation %ld took %.1f ms, over its bound of %.1f ms (%ld frames)\n",
                    totals_.operations, std::chrono::duration<double, std::milli>(took).count(),
                    std::chrono::duration<double, std::milli>(bound).count(), exchanges);
    }

    recent_.push_back(description);
    recentFaults_.push_back(kinds);
    if (recent_.size() > 6) {
        recent_.erase(recent_.begin());
        recentFaults_.erase(recentFaults_.begin());
    }
    if (wrongNow_) {
        wrongNow_ = false;
        const std::string listed = ListedClass();
        if (listed.empty())
            ++totals_.wrong;
        else
            ++totals_.listed[listed];
        std::printf("the operations up to the wrong value, with the faults of their frames (%s):\n",
                    listed.empty() ? "in no listed class" : listed.c_str());
        for (const std::string& line : recent_)
            std::printf("  %s\n", line.c_str());
    }
    if (faulted) {
        compound_ = recovering_;
        recovering_ = true;
        sinceFault_ = 0;
    } else if (recovering_) {
        // An operation whose own reply the drive held back behind a late reply until after its timeout is
        // part of that fault, not of the recovery: no master can have its answer in time.
        const bool held =
            start + std::chrono::milliseconds(settings_.timeout) < heldUntil_ + sinceLate_ * kReplyQueueTime;
        if (!held) ++sinceFault_;
        if (succeeded) {
            recovering_ = false;
            if (compound_) {
                ++totals_.compoundRecoveries;
                totals_.compoundRecoveryMax = std::max(totals_.compoundRecoveryMax, sinceFault_);
            } else {
                ++totals_.recoveries;
                totals_.recoverySum += sinceFault_;
                totals_.recoveryMax = std::max(totals_.recoveryMax, sinceFault_);
            }
            if (sinceFault_ > 2) {
                std::printf("recovery took %ld operations%s:\n", sinceFault_,
                            compound_ ? " after a fault during the recovery from another" : "");
                for (const std::string& line : recent_)
                    std::printf("  %s\n", line.c_str());
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseSettings(argc, argv, settings)) return 2;

    testsupport::ScratchDir scratch;
    const std::string registry = (scratch.Path() / "registry.reg").string();
    testsupport::ScopedEnv registryFile("QVT_REGISTRY", registry.c_str());
    const std::string command =
        std::string(QVT_REGSVR_PROGRAM) + " " + QVT_PORTSERVICE_MODULE + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "qvt_soak: failed: %s\n", command.c_str());
        return 2;
    }

    std::vector<qvtsim::FaultRule> rules;
    std::vector<std::string> options = {"--variant", "9", "--seed", std::to_string(settings.seed), "--trace"};
    if (settings.paced) options.push_back("--pace");
    if (settings.think > 0) options.insert(options.end(), {"--think", std::to_string(settings.think)});
    if (!settings.delivery.empty()) options.insert(options.end(), {"--delivery", settings.delivery});
    if (!settings.echo.empty()) options.push_back("--echo");
    const std::vector<std::string> kinds = FaultTexts(settings.timeout);
    const double share = settings.rate / static_cast<double>(kinds.size());
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.9f", share);
    for (const std::string& kind : kinds) {
        options.insert(options.end(), {"--fault-rate", std::string(rate) + ":" + kind});
        rules.push_back({0, std::atof(rate), *qvtsim::FaultPlan::ParseFault(kind)});
    }
    const qvtsim::FaultPlan plan(settings.seed, rules);

    testsupport::SimProcess drive;
    std::string slave, error;
    if (!drive.Start(QVT_SIM_PROGRAM, options, slave, error, true)) {
        std::fprintf(stderr, "qvt_soak: %s\n", error.c_str());
        return 2;
    }
    // The pseudo-terminal stands in for a line through an adapter, which holds bytes back, and the line is
    // told so. A UART hands on a burst at its trigger level of fourteen bytes and the rest after four
    // characters of silence: replies queued behind a late one make a burst longer than that, whose rest
    // comes up to eighteen characters after its start. A USB adapter holds what it received until its
    // timer's tick: its quiet time is the tick and the four characters of a frame beyond the usual.
    std::string endpoint = slave;
    if (const auto delivery = qvtsim::DeliveryModel::Parse(settings.delivery)) {
        if (delivery->kind == qvtsim::DeliveryModel::Kind::Usb)
            settings.bounds.quiet = delivery->latency + std::chrono::milliseconds(7);
        else if (delivery->kind == qvtsim::DeliveryModel::Kind::Fifo)
            settings.bounds.quiet =
                std::chrono::ceil<std::chrono::milliseconds>(18 * portservice::kSerialLineTiming.character);
        if (settings.bounds.quiet.count() > 0)
            endpoint += ";quiet=" + std::to_string(settings.bounds.quiet.count());
    }
    if (!settings.echo.empty()) endpoint += ";echo=" + settings.echo;
    testsupport::ScopedEnv mapping("QVT_PORT_COM3", endpoint.c_str());
    CComPort port;
    if (port.open("COM:3,9600,E,8,1") != 1) {
        std::fprintf(stderr, "qvt_soak: the line to the drive did not open\n");
        return 2;
    }
    FrameLog frames(drive.ErrorOutput());
    Soak soak(settings, port, frames, plan);
    const long residentAtStart = ResidentKilobytes();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < settings.operations; ++i)
        soak.RunOne();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long residentAtEnd = ResidentKilobytes();
    port.close();
    drive.Stop();

    const Totals& totals = soak.Result();
    long faults = 0;
    std::string byKind;
    for (const auto& [name, count] : totals.faults) {
        faults += count;
        byKind += (byKind.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    std::string line = settings.paced ? "paced at 9600 baud" : "unpaced";
    if (settings.think > 0) line += ", think " + std::to_string(settings.think) + " ms";
    if (!settings.delivery.empty()) line += ", delivery " + settings.delivery;
    if (!settings.echo.empty()) line += ", echoing adapter (echo=" + settings.echo + ")";
    std::printf("soak: %ld operations, %s, seed %llu, %.1f %% of frames faulted, timeout %u ms, %.1f s\n",
                totals.operations, line.c_str(), static_cast<unsigned long long>(settings.seed),
                settings.rate * 100, settings.timeout, seconds);
    std::printf("  operations that failed:          %ld\n", totals.failed);
    std::printf("  faulted frames:                  %ld (%s)\n", faults, byKind.c_str());
    std::printf("  wrong values reported as success: %ld outside the listed classes\n", totals.wrong);
    for (const auto& [name, count] : totals.listed)
        std::printf("    listed: %s: %ld\n", name.c_str(), count);
    std::printf("  operations over their bound:     %ld (longest %.1f ms)\n", totals.overBound,
                std::chrono::duration<double, std::milli>(totals.longest).count());
    std::printf("  operations to recover after a fault: max %ld, mean %.2f (%ld faults)\n",
                totals.recoveryMax,
                totals.recoveries > 0 ? static_cast<double>(totals.recoverySum) / totals.recoveries : 0.0,
                totals.recoveries);
    std::printf("  after a fault during the recovery from another: max %ld (%ld faults)\n",
                totals.compoundRecoveryMax, totals.compoundRecoveries);
    std::printf("  resident memory: %ld kB at the start, %ld kB at the end\n", residentAtStart,
                residentAtEnd);
    // A fault in the recovery from another may cost one operation more.
    const bool recovered =
        settings.recoveryWithin == 0 || (totals.recoveryMax <= settings.recoveryWithin &&
                                         totals.compoundRecoveryMax <= settings.recoveryWithin + 1);
    return totals.wrong == 0 && totals.overBound == 0 && recovered ? 0 : 1;
}
