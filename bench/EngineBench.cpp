// What the library costs next to the line, with its anchors measured in the same run, ending in a table of
// ratios (absolute times on a shared machine vary several times from run to run; ratios within one run do
// not). Google Benchmark's own figures for the in-memory operations, the text conversions and the catalogue
// come first, then the families of Families.h, then the table and the machine's load before and after.
//
//   qvt_bench [GOOGLE BENCHMARK OPTIONS]   everything
//   qvt_bench --only FAMILY                one family alone: in-memory, unpaced, counts, paced (also
//                                          --paced-only, for work on the virtual line), no-reply,
//                                          process-time
// The bench's child processes are this program too (ChildRunner.h).
#include "bench/ChildRunner.h"
#include "bench/Families.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Row;

bool Register(const char* module) {
    return std::system((std::string(QVT_REGSVR_PROGRAM) + " " + module + " >/dev/null").c_str()) == 0;
}

struct Family {
    const char* name;
    std::function<bool(const bench::BenchRun&, std::vector<Row>&)> rows;
};

const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"in-memory",
         [](const bench::BenchRun&, std::vector<Row>& rows) { return bench::InMemoryRows(rows); }},
        {"unpaced", [](const bench::BenchRun&, std::vector<Row>& rows) { return bench::UnpacedRows(rows); }},
        {"counts", bench::CountRows},
        {"paced", bench::PacedRows},
        {"no-reply", [](const bench::BenchRun&, std::vector<Row>& rows) { return bench::NoReplyRows(rows); }},
        {"process-time", bench::ProcessTimeRows},
    };
    return families;
}

// only: the one family to run; empty for all of them.
int RunAll(const bench::BenchRun& run, const std::string& only) {
    ::setenv("QVT_REGISTRY", (run.scratch + "/registry.reg").c_str(), 1);
    if (!Register(QVT_PORTSERVICE_MODULE) || !Register(QVT_DEVICE_MODULE)) {
        std::fprintf(stderr, "qvt_bench: the port service or the object could not be registered\n");
        return 1;
    }
    bool known = only.empty();
    for (const Family& family : Families())
        known = known || only == family.name;
    if (!known) {
        std::fprintf(stderr, "qvt_bench: no family %s\n", only.c_str());
        return 2;
    }
    const std::string loadBefore = bench::LoadAverage();
    std::vector<Row> rows;
    // A family that cannot measure (a line or a child that did not start) ends the run as failed, and
    // the families after it do not run; a goal missed does not fail the run.
    bool measured = true;
    for (const Family& family : Families())
        if (measured && (only.empty() || only == family.name)) measured = family.rows(run, rows);
    std::printf("\nload average (1, 5, 15 min) before the families %s, after %s; %ld CPUs\n\n",
                loadBefore.c_str(), bench::LoadAverage().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    bench::PrintTable(rows);
    return measured ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (bench::RunChildMode(argc, argv, exitCode)) return exitCode;
    char self[4096] = {};
    bench::BenchRun run;
    run.selfPath = ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : argv[0];
    char scratchTemplate[] = "/tmp/qvt-bench.XXXXXX";
    const char* made = ::mkdtemp(scratchTemplate);
    if (made == nullptr) return 1;
    run.scratch = made;
    std::string only;
    if (argc == 2 && std::string(argv[1]) == "--paced-only") only = "paced";
    if (argc == 3 && std::string(argv[1]) == "--only") only = argv[2];
    if (only.empty()) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    const int status = RunAll(run, only);
    std::system(("rm -rf " + run.scratch).c_str());
    return status;
}
