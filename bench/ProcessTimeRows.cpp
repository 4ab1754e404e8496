// (f) A one-shot host: `qvt -p PTY read 1000`, from its spawn to its exit, against a minimal C client
// that opens the same line, writes the read and reads the reply. Both against the bench's minimal drive,
// whose line stays up between one process and the next; the runs interleaved, each figure the median.
#include "bench/BenchLines.h"
#include "bench/Families.h"
#include "bench/Spawn.h"

#include <cstdio>

namespace bench {

bool ProcessTimeRows(const BenchRun&, std::vector<Row>& rows) {
    constexpr int kRuns = 41;
    std::printf("\n(f) a qvt read from spawn to exit against a minimal C client, medians of %d runs\n",
                kRuns);
    Responder drive(Responder::Speaks::Qvt, true);
    if (!drive.Running()) return false;
    const std::vector<std::string> qvt = {QVT_PROGRAM, "-p", drive.Line(), "read", "1000"};
    const std::vector<std::string> minimal = {QVT_MINIMAL_CLIENT_PROGRAM, drive.Line()};
    // A first run of each loads the programs and their libraries into the page cache.
    if (SpawnAndWait(qvt).exitStatus != 0 || SpawnAndWait(minimal).exitStatus != 0) {
        std::fprintf(stderr, "qvt_bench: qvt read or the minimal client failed on %s\n",
                     drive.Line().c_str());
        return false;
    }
    std::vector<double> qvtMs, minimalMs;
    for (int run = 0; run < kRuns; ++run) {
        const Spawned one = SpawnAndWait(run % 2 == 0 ? qvt : minimal);
        const Spawned other = SpawnAndWait(run % 2 == 0 ? minimal : qvt);
        if (one.exitStatus != 0 || other.exitStatus != 0) return false;
        (run % 2 == 0 ? qvtMs : minimalMs).push_back(one.wallMs);
        (run % 2 == 0 ? minimalMs : qvtMs).push_back(other.wallMs);
    }
    const double qvtTime = Median(qvtMs), minimalTime = Median(minimalMs);
    std::printf("  qvt read 1000 %.2f ms, minimal C client %.2f ms\n", qvtTime, minimalTime);
    rows.push_back({"`qvt -p PTY read 1000` process time (median of 41)", Format("%.2f ms", qvtTime),
                    "minimal C client " + Format("%.2f ms", minimalTime),
                    Format("%.2f", qvtTime / minimalTime), "<= 2",
                    Verdict(true, qvtTime / minimalTime <= 2)});
    return true;
}

} // namespace bench
