// What the library costs per exchange, with the line time taken out: the engine, the port wrapper and the
// drive model in one process. On a real 9600-baud line an exchange takes 9.17 ms, so anything here in
// microseconds is noise against the line; the figures show that the library never becomes the bottleneck.
//
// With QVT_BENCH_LINE=COMn (./dev bench sets it up) the Line/ benchmarks run the same operations through
// the real port service on a line paced like a real one: 9.17 ms an exchange, 1.56 s for the history.
#include "bench/DriveInMemory.h"
#include "catalogue/ErrorCatalogue.h"
#include "data/SData.h"
#include "platform/ClassCreation.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class DriveOnLine {
public:
    DriveOnLine() : drive_(qvtsim::DriveOptions{}) {
        platform::RegisterInProcessFactory(kPortServiceProgId, &drive_);
        if (port_.open("COM:1,9600,E,8,1") != 1) std::abort();
        engine_.ComPort = &port_;
        engine_.SetTimeout(1000);
    }
    ~DriveOnLine() {
        port_.close();
        platform::UnregisterInProcessFactory(kPortServiceProgId);
    }

    QvtProtocol& Engine() { return engine_; }

private:
    bench::DriveInMemory drive_;
    CComPort port_;
    QvtProtocol engine_;
};

DriveOnLine& Line() {
    static DriveOnLine line;
    return line;
}

// Reads one parameter per iteration; exchangesPerRead is the number of frames its row sends.
void ReadParameter(benchmark::State& state, int number, int exchangesPerRead) {
    QvtProtocol& engine = Line().Engine();
    for (auto _ : state) {
        SData value;
        if (engine.ReadParameter(number, 0, &value) != QvtProtocol::kOutcomeSuccess) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * exchangesPerRead);
}

void BM_ReadRegister(benchmark::State& state) {
    ReadParameter(state, 1005, 1);
}
void BM_ReadEntryField0(benchmark::State& state) {
    ReadParameter(state, 2000, 3);
}
void BM_ReadIdentification(benchmark::State& state) {
    ReadParameter(state, 65000, 2);
}

void BM_WriteBitField(benchmark::State& state) {
    QvtProtocol& engine = Line().Engine();
    unsigned short bits = 0;
    for (auto _ : state) {
        SData value(static_cast<unsigned short>(bits++ & 3));
        // A read of register 104 and its write sent twice.
        if (engine.WriteParameter(3110, 0, &value) != QvtProtocol::kOutcomeSuccess) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 3);
}

void BM_HistoryRefresh(benchmark::State& state) {
    QvtProtocol& engine = Line().Engine();
    SData size;
    engine.ReadParameter(65004, 0, &size); // sets the number of records the drive keeps
    const int records = QvtProtocol::HistoryCount;
    unsigned char request[5] = {};
    unsigned char slice[QvtProtocol::kHistoryRecordSize + 1];
    std::int32_t length = sizeof slice;
    for (auto _ : state) {
        if (engine.ExchangePacket(0, request, sizeof request, slice, &length) !=
            QvtProtocol::kOutcomeSuccess) {
            state.SkipWithError("the refresh failed");
            break;
        }
        benchmark::DoNotOptimize(slice);
    }
    // The two headers and one exchange per record.
    state.SetItemsProcessed(state.iterations() * (records + 1));
    state.counters["records"] = records;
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

} // namespace

BENCHMARK(BM_ReadRegister);
BENCHMARK(BM_ReadEntryField0);
BENCHMARK(BM_ReadIdentification);
BENCHMARK(BM_WriteBitField);
BENCHMARK(BM_HistoryRefresh);
BENCHMARK(BM_SDataTextRoundTrip);
BENCHMARK(BM_CatalogueLoad);

namespace {

// The line named by QVT_BENCH_LINE, opened through the port service that the registry names.
class RealLine {
public:
    explicit RealLine(const std::string& port) {
        const std::string settings = "COM:" + port.substr(3) + ",9600,E,8,1";
        open_ = port_.open(settings.c_str()) == 1;
        engine_.ComPort = &port_;
        engine_.SetTimeout(1000);
    }
    bool IsOpen() const { return open_; }
    QvtProtocol& Engine() { return engine_; }

private:
    CComPort port_;
    QvtProtocol engine_;
    bool open_ = false;
};

std::unique_ptr<RealLine> realLine;

void LineReadRegister(benchmark::State& state) {
    for (auto _ : state) {
        SData value;
        if (realLine->Engine().ReadParameter(1005, 0, &value) != QvtProtocol::kOutcomeSuccess) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void LineHistoryRefresh(benchmark::State& state) {
    QvtProtocol& engine = realLine->Engine();
    SData size;
    engine.ReadParameter(65004, 0, &size);
    unsigned char request[5] = {};
    unsigned char slice[QvtProtocol::kHistoryRecordSize + 1];
    std::int32_t length = sizeof slice;
    for (auto _ : state) {
        if (engine.ExchangePacket(0, request, sizeof request, slice, &length) !=
            QvtProtocol::kOutcomeSuccess) {
            state.SkipWithError("the refresh failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * (QvtProtocol::HistoryCount + 1));
}

} // namespace

int main(int argc, char** argv) {
    if (const char* port = std::getenv("QVT_BENCH_LINE");
        port != nullptr && std::string(port).rfind("COM", 0) == 0) {
        realLine = std::make_unique<RealLine>(port);
        if (!realLine->IsOpen()) {
            std::fprintf(stderr, "qvt_bench: cannot open %s through the port service\n", port);
            return 1;
        }
        // Fixed counts: on a paced line every iteration costs real time.
        benchmark::RegisterBenchmark("Line/ReadRegister", LineReadRegister)
            ->Iterations(100)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Line/HistoryRefresh", LineHistoryRefresh)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    realLine.reset();
    return 0;
}
