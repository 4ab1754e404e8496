// (a) The library's own cost: the engine and CComPort on a port that only copies a reply fixed beforehand,
// nothing of a line or a drive model. Google Benchmark's figures for these, the text conversions and the
// catalogue, and the rows of the library's cost per read and per history against their line time.
#include "bench/EngineCalls.h"
#include "bench/Families.h"
#include "bench/LibraryInMemory.h"
#include "catalogue/ErrorCatalogue.h"
#include "data/SData.h"
#include "protocol/QvtProtocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace bench {

namespace {

void ReadParameter(benchmark::State& state, int number) {
    LibraryInMemory library;
    for (auto _ : state) {
        if (!ReadOne(library.Engine(), number)) {
            state.SkipWithError("the read failed");
            break;
        }
    }
}

void BM_ReadRegister(benchmark::State& state) {
    ReadParameter(state, 1005);
}
void BM_ReadEntryField0(benchmark::State& state) {
    ReadParameter(state, 2000);
}
void BM_ReadIdentification(benchmark::State& state) {
    ReadParameter(state, 65000);
}

void BM_HistoryRefresh(benchmark::State& state) {
    LibraryInMemory library;
    QvtProtocol::HistoryCount = QvtProtocol::kHistoryRecordCount;
    for (auto _ : state) {
        if (!History(library.Engine())) {
            state.SkipWithError("the refresh failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kHistoryExchanges);
}

void BM_SDataTextRoundTrip(benchmark::State& state) {
    std::string text;
    for (auto _ : state) {
        SData value(static_cast<unsigned short>(0));
        value.SetData("0x1234");
        value.GetDataHex(&text);
        benchmark::DoNotOptimize(text);
    }
}

void BM_CatalogueLoad(benchmark::State& state) {
    const std::string path = std::string(QVT_SOURCE_DIR) + "/catalogue/QVT.ERR";
    ErrorCatalogue catalogue;
    for (auto _ : state) {
        if (catalogue.Load(path.c_str()) != 1) {
            state.SkipWithError("the shipped catalogue did not load");
            break;
        }
        benchmark::DoNotOptimize(catalogue.Lookup("ERR", 111));
    }
}

BENCHMARK(BM_ReadRegister);
BENCHMARK(BM_ReadEntryField0);
BENCHMARK(BM_ReadIdentification);
BENCHMARK(BM_HistoryRefresh);
BENCHMARK(BM_SDataTextRoundTrip);
BENCHMARK(BM_CatalogueLoad);

// Nanoseconds per call of work, the median of five runs of count calls.
double MedianNanoseconds(long count, const std::function<bool()>& work) {
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < count; ++i)
            if (!work()) return -1;
        runs.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
            count);
    }
    return Median(runs);
}

} // namespace

bool InMemoryRows(std::vector<Row>& rows) {
    std::printf("\n(a) the library in memory, its port only copying a reply\n");
    double readNs = -1, historyUs = -1;
    {
        LibraryInMemory library;
        QvtProtocol::HistoryCount = QvtProtocol::kHistoryRecordCount;
        readNs = MedianNanoseconds(200000, [&] { return ReadOne(library.Engine()); });
        historyUs = MedianNanoseconds(2000, [&] { return History(library.Engine()); }) / 1000;
    }
    std::printf("  read %.1f ns, history %.2f us (medians of 5 runs)\n", readNs, historyUs);
    rows.push_back({"library's own cost per read, in memory", Format("%.1f ns", readNs),
                    "line time 9.1667 ms", Format("%.1e", readNs / (kExchangeLineMs * 1e6)), "-", "-"});
    rows.push_back({"library's own cost per history (169 exchanges)", Format("%.2f us", historyUs),
                    "line time 1549 ms",
                    Format("%.1e", historyUs / (kHistoryExchanges * kExchangeLineMs * 1e3)), "-", "-"});
    return readNs > 0 && historyUs > 0;
}

} // namespace bench
