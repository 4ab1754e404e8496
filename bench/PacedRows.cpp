// (d) Paced like a 9600-baud line. The virtual drive measures the pseudo-terminal's own delivery before a
// host comes and keeps its line's time without it, so a raw client's exchanges should take their line
// time, neither more nor less; the pty's round trip, unpaced and on any CPU as the paced runs are, is shown
// beside them for what the drive takes out. Every figure is the median of three rounds, the stack's as the
// raw client's, each against the line time of its own exchanges.
#include "bench/BenchLines.h"
#include "bench/Clients.h"
#include "bench/EngineCalls.h"
#include "bench/Families.h"
#include "bench/Spawn.h"
#include "data/SData.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// Milliseconds a call of work, over count calls; -1 when one failed.
double MeanMs(int count, const std::function<bool()>& work) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!work()) return -1;
    return Milliseconds(Clock::now() - start).count() / count;
}

// The pty's unpaced round trip, for what the paced drive takes out of each exchange.
double RoundTripUs() {
    Responder anyCpu(Responder::Speaks::Qvt);
    RawClient rawClient;
    if (!anyCpu.Running() || !rawClient.Open(anyCpu.Line())) return -1;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round)
        rounds.push_back(MeanMs(2000, [&] { return rawClient.Read(); }) * 1000);
    return Median(rounds);
}

// The requests a trace of qvt's holds: the exchanges it ran.
long RequestsTraced(const std::string& path) {
    std::ifstream trace(path);
    std::string line;
    long requests = 0;
    while (std::getline(trace, line))
        if (line.find(" put ") != std::string::npos) ++requests;
    return requests;
}

struct PacedRounds {
    std::vector<double> read, doubleWord, history, rawRead, rawHistory, dump, dumpLine;
};

bool Round(const PacedDrive& paced, const std::string& scratch, PacedRounds& rounds) {
    {
        RawClient raw;
        if (!raw.Open(paced.Line())) return false;
        const double read = MeanMs(50, [&] { return raw.Exchange(1000) == 4; });
        const double history = MeanMs(1, [&] {
            for (int i = 0; i < kHistoryExchanges; ++i)
                if (raw.Exchange(1000) != 4) return false;
            return true;
        });
        if (read < 0 || history < 0) return false;
        rounds.rawRead.push_back(read);
        rounds.rawHistory.push_back(history);
    }
    {
        StackClient stack;
        if (!stack.Open(paced.Line())) return false;
        SData size;
        stack.Engine().ReadParameter(65004, 0, &size); // the number of records the drive keeps
        for (int i = 0; i < 10; ++i)
            if (!stack.Read()) return false;
        const double read = MeanMs(50, [&] { return ReadOne(stack.Engine(), kSingleReadNumber); });
        const double doubleWord = MeanMs(50, [&] { return ReadOne(stack.Engine(), kDoubleWordNumber); });
        const double history = MeanMs(1, [&] { return History(stack.Engine()); });
        if (read < 0 || doubleWord < 0 || history < 0) return false;
        rounds.read.push_back(read);
        rounds.doubleWord.push_back(doubleWord);
        rounds.history.push_back(history);
    }
    // qvt dump, through the object and the public C++ API: every readable number, its exchanges counted in
    // its own trace.
    const std::string trace = scratch + "/dump.trace";
    std::remove(trace.c_str());
    const Spawned dump = SpawnAndWait(
        {QVT_PROGRAM, "-p", paced.Line(), "--trace=" + trace, "dump", "-o", scratch + "/dump.json"});
    const long exchanges = RequestsTraced(trace);
    if (dump.exitStatus != 0 || exchanges <= 0) return false;
    rounds.dump.push_back(dump.wallMs);
    rounds.dumpLine.push_back(exchanges * kExchangeLineMs);
    return true;
}

std::string Goal(double limit) {
    return "<= " + Format("%.2f", limit);
}

} // namespace

bool PacedRows(const BenchRun& run, std::vector<Row>& rows) {
    std::printf("\n(d) paced at 9600 8E1 on the virtual drive, medians of 3 rounds\n");
    const double roundTripUs = RoundTripUs();
    PacedRounds rounds;
    {
        PacedDrive paced(QVT_SIM_PROGRAM);
        if (!paced.Running()) {
            std::fprintf(stderr, "qvt_bench: the paced virtual drive did not start\n");
            return false;
        }
        for (int round = 0; round < 3; ++round)
            if (!Round(paced, run.scratch, rounds)) {
                std::fprintf(stderr, "qvt_bench: a paced round failed\n");
                return false;
            }
    }
    const double historyLineMs = kHistoryExchanges * kExchangeLineMs;
    const double read = Median(rounds.read), doubleWord = Median(rounds.doubleWord);
    const double history = Median(rounds.history), rawRead = Median(rounds.rawRead);
    const double rawHistory = Median(rounds.rawHistory);
    std::vector<double> dumpRatios;
    for (std::size_t i = 0; i < rounds.dump.size(); ++i)
        dumpRatios.push_back(rounds.dump[i] / rounds.dumpLine[i]);
    const double dumpRatio = Median(dumpRatios), dumpLine = Median(rounds.dumpLine);
    const double dump = dumpRatio * dumpLine;
    std::printf(
        "  one read: stack %.3f ms, raw %.3f ms; double word: stack %.3f ms; history: stack %.1f ms, raw "
        "%.1f ms (line time %.1f ms)\n",
        read, rawRead, doubleWord, history, rawHistory, historyLineMs);
    std::printf("  qvt dump: %.0f ms for %.0f exchanges (line time %.0f ms)\n", dump,
                dumpLine / kExchangeLineMs, dumpLine);
    std::printf("  rounds (history stack/raw):");
    for (std::size_t i = 0; i < rounds.history.size(); ++i)
        std::printf(" %.1f/%.1f ms;", rounds.history[i], rounds.rawHistory[i]);
    std::printf(" pty round trip %.1f us\n", roundTripUs);

    rows.push_back({"paced: one read (median of 3 rounds of 50)", Format("%.3f ms", read),
                    "line time 9.167 ms", Format("%.3f", read / kExchangeLineMs), Goal(1.17),
                    Verdict(true, read / kExchangeLineMs <= 1.17)});
    rows.push_back({"paced: double-word read (3150, 2 exchanges; 3 rounds of 50)",
                    Format("%.3f ms", doubleWord), "line time 18.333 ms",
                    Format("%.3f", doubleWord / (2 * kExchangeLineMs)), Goal(1.08),
                    Verdict(true, doubleWord / (2 * kExchangeLineMs) <= 1.08)});
    rows.push_back({"paced: 168-record history (median of 3)", Format("%.1f ms", history),
                    "line time 1549.2 ms", Format("%.3f", history / historyLineMs), Goal(1.01),
                    Verdict(true, history / historyLineMs <= 1.01)});
    rows.push_back({"  the same, against a raw client on the same drive", Format("%.1f ms", history),
                    "raw " + Format("%.1f ms", rawHistory), Format("%.3f", history / rawHistory), "-", "-"});
    rows.push_back({"paced: qvt dump of 835 numbers, median of 3 (" +
                        Format("%.0f", dumpLine / kExchangeLineMs) + " exchanges)",
                    Format("%.0f ms", dump), "line time " + Format("%.0f ms", dumpLine),
                    Format("%.3f", dumpRatio), "-", "-"});
    // Within 0.3 % of the line time either way: a line that runs early is as wrong as one that runs late.
    const auto withinLineTime = [](double ratio) { return ratio >= 0.997 && ratio <= 1.003; };
    rows.push_back({"paced: raw client's 169 exchanges (the virtual line; median of 3)",
                    Format("%.1f ms", rawHistory), "line time 1549.2 ms",
                    Format("%.4f", rawHistory / historyLineMs), "0.997 to 1.003",
                    Verdict(true, withinLineTime(rawHistory / historyLineMs))});
    const double overshootUs = (rawHistory / kHistoryExchanges - kExchangeLineMs) * 1000;
    const double budgetUs = 0.003 * kExchangeLineMs * 1000;
    char overshoot[32];
    std::snprintf(overshoot, sizeof overshoot, "%+.1f us", overshootUs);
    rows.push_back({"  its overshoot per exchange (- is early)", overshoot,
                    "pty round trip " + Format("%.1f us", roundTripUs),
                    Format("%.2f", std::abs(overshootUs) / budgetUs), "within 27.5 us (0.3 %)",
                    Verdict(true, std::abs(overshootUs) <= budgetUs)});
    rows.push_back({"paced: raw client's one read", Format("%.3f ms", rawRead), "line time 9.167 ms",
                    Format("%.4f", rawRead / kExchangeLineMs), "0.997 to 1.003",
                    Verdict(true, withinLineTime(rawRead / kExchangeLineMs))});
    return true;
}

} // namespace bench
