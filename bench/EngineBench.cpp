// What the library costs next to the line, with its anchors measured in the same run, ending in a table of
// ratios (absolute times on a shared machine vary several times from run to run; ratios within one run do
// not):
//   (a) the library's own cost per read and per history, through a port that only copies a reply fixed
//       beforehand: the engine and CComPort, nothing of a line or a drive model;
//   (b) the whole stack (engine, CComPort, the real port service) over a pseudo-terminal against a minimal
//       drive of the bench's own, beside a raw write/poll/read ping-pong and a libmodbus RTU read of one
//       register over the same kind of pseudo-terminal, client and drive on one CPU;
//   (c) instructions per read (callgrind, where valgrind is installed) and system calls per read (a perf
//       tracepoint, where perf may count it), for the same three clients, and allocations per read;
//   (d) at 9600 8E1 on the paced virtual drive: one read and the 168-record history against the line time
//       of their exchanges, and against a raw client on the same drive;
//   (e) a read that gets no reply, T = 100 ms: how long it takes and the CPU it uses, alone and right after
//       another one.
// Google Benchmark's own figures for the in-memory operations, the text conversions and the catalogue come
// first.
#include "bench/AllocationCount.h"
#include "bench/BenchLines.h"
#include "bench/ReplayPort.h"
#include "catalogue/ErrorCatalogue.h"
#include "data/SData.h"
#include "platform/ClassCreation.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

#include <benchmark/benchmark.h>
#include <modbus.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <poll.h>
#include <sched.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// 4 characters out and 4 back at 9600 baud, 11 bits each.
constexpr double kExchangeLineMs = 8 * 11 * 1000.0 / 9600;
constexpr double kCharacterMs = 11 * 1000.0 / 9600;
constexpr int kHistoryExchanges = 169;
constexpr unsigned short kNoReplyTimeout = 100;
// Accepted, 0x5534: its high byte is also the mark of a valid history header, so one reply serves every
// exchange of a history as well.
const std::uint8_t kReply[4] = {0x00, 0x34, 0x55, 0x61};

// ---------------------------------------------------------------------------------------------------------
// The in-memory library: engine and CComPort on a port that only copies a reply.

class LibraryInMemory {
public:
    LibraryInMemory() : replay_(kReply) {
        platform::RegisterInProcessFactory(kPortServiceProgId, &replay_);
        if (port_.open("COM:1,9600,E,8,1") != 1) std::abort();
        engine_.ComPort = &port_;
        engine_.SetTimeout(1000);
    }
    ~LibraryInMemory() {
        port_.close();
        platform::UnregisterInProcessFactory(kPortServiceProgId);
    }
    QvtProtocol& Engine() { return engine_; }

private:
    bench::ReplayPort replay_;
    CComPort port_;
    QvtProtocol engine_;
};

bool ReadOne(QvtProtocol& engine, int number = 1005) {
    SData value;
    const bool read = engine.ReadParameter(number, 0, &value) == QvtProtocol::kOutcomeSuccess;
    benchmark::DoNotOptimize(value);
    return read;
}

bool History(QvtProtocol& engine) {
    unsigned char request[5] = {};
    unsigned char slice[QvtProtocol::kHistoryRecordSize + 1];
    std::int32_t length = sizeof slice;
    const bool done =
        engine.ExchangePacket(0, request, sizeof request, slice, &length) == QvtProtocol::kOutcomeSuccess;
    benchmark::DoNotOptimize(slice);
    return done;
}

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

// Nanoseconds per call of work, the best of five runs of count calls.
double BestNanoseconds(long count, const std::function<bool()>& work) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        for (long i = 0; i < count; ++i)
            if (!work()) return -1;
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
    }
    return best;
}

// ---------------------------------------------------------------------------------------------------------
// The three clients over a pseudo-terminal.

class Client {
public:
    virtual ~Client() = default;
    virtual bool Open(const std::string& line) = 0;
    // One read of one register; false when it failed.
    virtual bool Read() = 0;
};

// Four bytes out, then poll and read until four have come.
class RawClient final : public Client {
public:
    ~RawClient() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Open(const std::string& line) override {
        fd_ = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return false;
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfmakeraw(&settings);
        settings.c_cflag |= PARENB | CLOCAL | CREAD;
        ::cfsetispeed(&settings, B9600);
        ::cfsetospeed(&settings, B9600);
        ::tcsetattr(fd_, TCSANOW, &settings);
        ::tcflush(fd_, TCIOFLUSH);
        return true;
    }
    bool Read() override { return Exchange(1000) == 4; }
    // The bytes of the reply to a read of the register that came within timeout milliseconds.
    int Exchange(int timeout, std::uint8_t reg = 5) {
        const std::uint8_t request[4] = {reg, 0x00, 0x00, reg};
        if (::write(fd_, request, sizeof request) != 4) return -1;
        std::uint8_t reply[4];
        int got = 0;
        while (got < 4) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, timeout) <= 0) break;
            const ssize_t part = ::read(fd_, reply + got, sizeof reply - static_cast<std::size_t>(got));
            if (part > 0) got += static_cast<int>(part);
        }
        return got;
    }

private:
    int fd_ = -1;
};

// The engine, CComPort and the port service that the registry names, on COM3 mapped to the line.
class StackClient final : public Client {
public:
    ~StackClient() override { port_.close(); }
    bool Open(const std::string& line) override {
        ::setenv("QVT_PORT_COM3", line.c_str(), 1);
        if (port_.open("COM:3,9600,E,8,1") != 1) return false;
        engine_.ComPort = &port_;
        engine_.SetTimeout(1000);
        return true;
    }
    bool Read() override { return ReadOne(engine_); }
    QvtProtocol& Engine() { return engine_; }

private:
    CComPort port_;
    QvtProtocol engine_;
};

// libmodbus: function 3, one holding register of unit 1.
class ModbusClient final : public Client {
public:
    ~ModbusClient() override {
        if (context_ != nullptr) {
            modbus_close(context_);
            modbus_free(context_);
        }
    }
    bool Open(const std::string& line) override {
        context_ = modbus_new_rtu(line.c_str(), 9600, 'E', 8, 1);
        if (context_ == nullptr || modbus_set_slave(context_, 1) != 0) return false;
        modbus_set_response_timeout(context_, 1, 0);
        return modbus_connect(context_) == 0;
    }
    bool Read() override {
        std::uint16_t value = 0;
        return modbus_read_registers(context_, 0, 1, &value) == 1 && value == 0x1234;
    }

private:
    modbus_t* context_ = nullptr;
};

std::unique_ptr<Client> MakeClient(const std::string& kind) {
    if (kind == "raw") return std::make_unique<RawClient>();
    if (kind == "stack") return std::make_unique<StackClient>();
    if (kind == "modbus") return std::make_unique<ModbusClient>();
    return nullptr;
}

// The measuring child: `qvt_bench --client KIND --line PATH --reads N`. Only the N reads run with callgrind's
// collection on; a first hundred reads settle the line (the stack trusts it, the caches are warm).
int RunClient(const std::string& kind, const std::string& line, long reads) {
    const std::unique_ptr<Client> client = MakeClient(kind);
    if (!client || !client->Open(line)) return 2;
    for (int i = 0; i < 100; ++i)
        if (!client->Read()) return 1;
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < reads; ++i)
        if (!client->Read()) return 1;
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

std::string selfPath;

std::string Shell(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

std::string ClientCommand(const std::string& kind, const std::string& line, long reads) {
    return selfPath + " --client " + kind + " --line " + line + " --reads " + std::to_string(reads);
}

// Instructions of the client process per read, from callgrind; -1 where valgrind is missing.
double InstructionsPerRead(const std::string& kind, const std::string& line, const std::string& scratch) {
    const long reads = 2000;
    const std::string out = scratch + "/callgrind." + kind;
    const std::string command = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out +
                                " " + ClientCommand(kind, line, reads) + " >/dev/null 2>&1; echo $?";
    if (Shell(command) != "0\n") return -1;
    std::FILE* file = std::fopen(out.c_str(), "r");
    if (file == nullptr) return -1;
    char text[512];
    double total = -1;
    while (std::fgets(text, sizeof text, file) != nullptr) {
        if (std::strncmp(text, "totals:", 7) == 0 || (total < 0 && std::strncmp(text, "summary:", 8) == 0))
            total = std::atof(std::strchr(text, ':') + 1);
    }
    std::fclose(file);
    return total < 0 ? -1 : total / reads;
}

// System calls of the client process, counted by the kernel's tracepoint as it runs at full speed.
double SyscallCount(const std::string& kind, const std::string& line, long reads,
                    const std::string& scratch) {
    const std::string out = scratch + "/perf." + kind;
    const std::string command = "perf stat -x, -o " + out + " -e raw_syscalls:sys_enter " +
                                ClientCommand(kind, line, reads) + " >/dev/null 2>&1; echo $?";
    if (Shell(command) != "0\n") return -1;
    std::FILE* file = std::fopen(out.c_str(), "r");
    if (file == nullptr) return -1;
    char text[512];
    double count = -1;
    while (std::fgets(text, sizeof text, file) != nullptr)
        if (std::strstr(text, "raw_syscalls:sys_enter") != nullptr && text[0] >= '0' && text[0] <= '9')
            count = std::atof(text);
    std::fclose(file);
    return count;
}

double SyscallsPerRead(const std::string& kind, const std::string& line, const std::string& scratch) {
    const double few = SyscallCount(kind, line, 500, scratch);
    const double many = SyscallCount(kind, line, 5500, scratch);
    return few < 0 || many < 0 ? -1 : (many - few) / 5000;
}

// ---------------------------------------------------------------------------------------------------------
// The table.

struct Row {
    std::string figure;
    std::string value;
    std::string anchor;
    std::string ratio;
    std::string goal;
    std::string verdict; // "met", "missed", or "-" where there is no goal
};

std::string Format(const char* format, double value) {
    if (value < 0) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Verdict(bool known, bool met) {
    return !known ? "n/a" : met ? "met" : "missed";
}

void PrintTable(const std::vector<Row>& rows) {
    std::size_t widths[6] = {6, 5, 6, 5, 4, 8};
    const auto widen = [&](const Row& row) {
        const std::string* cells[6] = {&row.figure, &row.value, &row.anchor,
                                       &row.ratio,  &row.goal,  &row.verdict};
        for (int i = 0; i < 6; ++i)
            widths[i] = std::max(widths[i], cells[i]->size());
    };
    const Row head{"figure", "value", "anchor", "ratio", "goal", "met"};
    widen(head);
    for (const Row& row : rows)
        widen(row);
    const auto print = [&](const Row& row) {
        const std::string* cells[6] = {&row.figure, &row.value, &row.anchor,
                                       &row.ratio,  &row.goal,  &row.verdict};
        std::printf("|");
        for (int i = 0; i < 6; ++i)
            std::printf(" %-*s |", static_cast<int>(widths[i]), cells[i]->c_str());
        std::printf("\n");
    };
    print(head);
    std::printf("|");
    for (std::size_t width : widths)
        std::printf("%s|", std::string(width + 2, '-').c_str());
    std::printf("\n");
    for (const Row& row : rows)
        print(row);
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ProcessCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Reads per second of a client, the best of rounds of count reads.
struct Rate {
    double best = 0;
};

bool Round(Client& client, long count, Rate& rate) {
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i)
        if (!client.Read()) return false;
    rate.best = std::max(rate.best, count / std::chrono::duration<double>(Clock::now() - start).count());
    return true;
}

// (d) Paced like a 9600-baud line. The virtual drive measures the pseudo-terminal's own delivery before
// a host comes and keeps its line's time without it, so a raw client's exchanges should take their line
// time, neither more nor less; the pty's round trip, unpaced and on any CPU as the paced runs are, is
// shown beside them for what the drive takes out. A raw client's figures are the median of the rounds
// (their best would favour a line that runs early); the library's are its best.
bool PacedRows(std::vector<Row>& rows) {
    std::printf("\n(d) paced at 9600 8E1 on the virtual drive\n");
    double pacedReadMs = -1, pacedHistoryMs = -1, bestRawHistoryMs = -1, roundTripUs = -1;
    std::vector<double> rawReads, rawHistories;
    {
        bench::Responder anyCpu(bench::Responder::Speaks::Qvt);
        RawClient rawClient;
        if (!anyCpu.Running() || !rawClient.Open(anyCpu.SlavePath())) return false;
        Rate unpaced;
        for (int round = 0; round < 5; ++round)
            if (!Round(rawClient, 2000, unpaced)) return false;
        roundTripUs = 1e6 / unpaced.best;
    }
    {
        bench::PacedDrive paced(QVT_SIM_PROGRAM);
        if (!paced.Running()) {
            std::fprintf(stderr, "qvt_bench: the paced virtual drive did not start\n");
            return false;
        }
        for (int round = 0; round < 3; ++round) {
            {
                RawClient rawClient;
                if (!rawClient.Open(paced.SlavePath())) return false;
                Clock::time_point start = Clock::now();
                for (int i = 0; i < 50; ++i)
                    if (rawClient.Exchange(1000) != 4) return false;
                const double read = Milliseconds(Clock::now() - start).count() / 50;
                start = Clock::now();
                for (int i = 0; i < kHistoryExchanges; ++i)
                    if (rawClient.Exchange(1000) != 4) return false;
                const double history = Milliseconds(Clock::now() - start).count();
                rawReads.push_back(read);
                rawHistories.push_back(history);
                bestRawHistoryMs = bestRawHistoryMs < 0 ? history : std::min(bestRawHistoryMs, history);
            }
            {
                StackClient stackClient;
                if (!stackClient.Open(paced.SlavePath())) return false;
                SData size;
                stackClient.Engine().ReadParameter(65004, 0, &size); // the number of records the drive keeps
                for (int i = 0; i < 10; ++i)
                    if (!stackClient.Read()) return false;
                Clock::time_point start = Clock::now();
                for (int i = 0; i < 50; ++i)
                    if (!stackClient.Read()) return false;
                const double read = Milliseconds(Clock::now() - start).count() / 50;
                start = Clock::now();
                if (!History(stackClient.Engine())) return false;
                const double history = Milliseconds(Clock::now() - start).count();
                pacedReadMs = pacedReadMs < 0 ? read : std::min(pacedReadMs, read);
                pacedHistoryMs = pacedHistoryMs < 0 ? history : std::min(pacedHistoryMs, history);
            }
        }
    }
    const double historyLineMs = kHistoryExchanges * kExchangeLineMs;
    const double rawReadMs = Median(rawReads), rawHistoryMs = Median(rawHistories);
    // On a line whose bytes come one at a time the receive listens 1.25 character times behind each frame
    // for a burst that would put the link out of step (docs/frame-synchronisation.md).
    const double listenMs = 1.25 * kCharacterMs;
    std::printf(
        "  one read: stack %.3f ms, raw %.3f ms; history: stack %.1f ms, raw %.1f ms (line time %.1f ms)\n",
        pacedReadMs, rawReadMs, pacedHistoryMs, rawHistoryMs, historyLineMs);
    std::printf("  raw client's rounds:");
    for (std::size_t i = 0; i < rawHistories.size(); ++i)
        std::printf(" %.3f ms a read, %.1f ms the 169 exchanges;", rawReads[i], rawHistories[i]);
    std::printf(" pty round trip %.1f us\n", roundTripUs);
    rows.push_back({"paced: one read", Format("%.3f ms", pacedReadMs), "line time 9.167 ms",
                    Format("%.3f", pacedReadMs / kExchangeLineMs), "<= 1.003",
                    Verdict(pacedReadMs > 0, pacedReadMs / kExchangeLineMs <= 1.003)});
    rows.push_back({"paced: 168-record history", Format("%.1f ms", pacedHistoryMs), "line time 1549.2 ms",
                    Format("%.3f", pacedHistoryMs / historyLineMs), "<= 1.003",
                    Verdict(pacedHistoryMs > 0, pacedHistoryMs / historyLineMs <= 1.003)});
    rows.push_back(
        {"  the same, against line time + the listen behind each frame", Format("%.1f ms", pacedHistoryMs),
         Format("%.1f ms", kHistoryExchanges * (kExchangeLineMs + listenMs)),
         Format("%.3f", pacedHistoryMs / (kHistoryExchanges * (kExchangeLineMs + listenMs))), "<= 1.003",
         Verdict(pacedHistoryMs > 0,
                 pacedHistoryMs / (kHistoryExchanges * (kExchangeLineMs + listenMs)) <= 1.003)});
    rows.push_back({"  the same, against a raw client on the same drive", Format("%.1f ms", pacedHistoryMs),
                    "raw " + Format("%.1f ms", bestRawHistoryMs),
                    Format("%.3f", pacedHistoryMs / bestRawHistoryMs), "-", "-"});
    // Within 0.3 % of the line time either way: a line that runs early is as wrong as one that runs late.
    const auto withinLineTime = [](double ratio) { return ratio >= 0.997 && ratio <= 1.003; };
    rows.push_back({"paced: raw client's 169 exchanges (the virtual line)", Format("%.1f ms", rawHistoryMs),
                    "line time 1549.2 ms", Format("%.4f", rawHistoryMs / historyLineMs), "0.997 to 1.003",
                    Verdict(rawHistoryMs > 0, withinLineTime(rawHistoryMs / historyLineMs))});
    const double overshootUs = (rawHistoryMs / kHistoryExchanges - kExchangeLineMs) * 1000;
    const double budgetUs = 0.003 * kExchangeLineMs * 1000;
    char overshoot[32] = "n/a";
    if (rawHistoryMs > 0) std::snprintf(overshoot, sizeof overshoot, "%+.1f us", overshootUs);
    rows.push_back({"  its overshoot per exchange (- is early)", overshoot,
                    "pty round trip " + Format("%.1f us", roundTripUs),
                    Format("%.2f", std::abs(overshootUs) / budgetUs), "within 27.5 us (0.3 %)",
                    Verdict(rawHistoryMs > 0, std::abs(overshootUs) <= budgetUs)});
    rows.push_back({"paced: raw client's one read", Format("%.3f ms", rawReadMs), "line time 9.167 ms",
                    Format("%.4f", rawReadMs / kExchangeLineMs), "0.997 to 1.003",
                    Verdict(rawReadMs > 0, withinLineTime(rawReadMs / kExchangeLineMs))});
    return true;
}

// pacedOnly: section (d) alone, for work on the virtual line.
int RunAll(bool pacedOnly) {
    std::vector<Row> rows;
    char scratchTemplate[] = "/tmp/qvt-bench.XXXXXX";
    const char* made = ::mkdtemp(scratchTemplate);
    if (made == nullptr) return 1;
    const std::string scratch = made;
    ::setenv("QVT_REGISTRY", (scratch + "/registry.reg").c_str(), 1);
    if (std::system(
            (std::string(QVT_REGSVR_PROGRAM) + " " + QVT_PORTSERVICE_MODULE + " >/dev/null").c_str()) != 0) {
        std::fprintf(stderr, "qvt_bench: the port service could not be registered\n");
        return 1;
    }
    if (pacedOnly) {
        const bool measured = PacedRows(rows);
        std::printf("\n");
        PrintTable(rows);
        std::system(("rm -rf " + scratch).c_str());
        return measured ? 0 : 1;
    }

    // (a) The library's own cost.
    std::printf("\n(a) the library in memory, its port only copying a reply\n");
    double readNs = -1, historyUs = -1;
    {
        LibraryInMemory library;
        QvtProtocol::HistoryCount = QvtProtocol::kHistoryRecordCount;
        readNs = BestNanoseconds(200000, [&] { return ReadOne(library.Engine()); });
        historyUs = BestNanoseconds(2000, [&] { return History(library.Engine()); }) / 1000;
    }
    std::printf("  read %.1f ns, history %.2f us\n", readNs, historyUs);
    rows.push_back({"library's own cost per read, in memory", Format("%.1f ns", readNs),
                    "line time 9.1667 ms", Format("%.1e", readNs / (kExchangeLineMs * 1e6)), "-", "-"});
    rows.push_back({"library's own cost per history (169 exchanges)", Format("%.2f us", historyUs),
                    "line time 1549 ms",
                    Format("%.1e", historyUs / (kHistoryExchanges * kExchangeLineMs * 1e3)), "-", "-"});

    // (b) Unpaced over a pseudo-terminal, client and drives on this one CPU.
    cpu_set_t everywhere, here;
    ::sched_getaffinity(0, sizeof everywhere, &everywhere);
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    bench::Responder rawDrive(bench::Responder::Speaks::Qvt), stackDrive(bench::Responder::Speaks::Qvt),
        modbusDrive(bench::Responder::Speaks::Modbus);
    ::sched_setaffinity(0, sizeof everywhere, &everywhere);
    if (!rawDrive.Running() || !stackDrive.Running() || !modbusDrive.Running()) return 1;
    Rate raw, stack, modbus;
    std::vector<double> stackRatios, modbusRatios;
    long stackAllocations = -1;
    std::printf("\n(b) unpaced reads over a pseudo-terminal, client and drive on one CPU\n");
    {
        ::sched_setaffinity(0, sizeof here, &here);
        RawClient rawClient;
        StackClient stackClient;
        ModbusClient modbusClient;
        if (!rawClient.Open(rawDrive.SlavePath()) || !stackClient.Open(stackDrive.SlavePath()) ||
            !modbusClient.Open(modbusDrive.SlavePath())) {
            std::fprintf(stderr, "qvt_bench: a client did not open its line\n");
            return 1;
        }
        for (int i = 0; i < 200; ++i)
            if (!rawClient.Read() || !stackClient.Read() || !modbusClient.Read()) return 1;
        const long before = bench::AllocationsSoFar();
        for (int i = 0; i < 1000; ++i)
            stackClient.Read();
        stackAllocations = bench::AllocationsSoFar() - before;
        // Interleaved rounds, each client first in turn: a change in the machine's load falls on all three
        // alike. The ratios are those of each round, their median taken.
        for (int round = 0; round < 9; ++round) {
            Rate rawRound, stackRound, modbusRound;
            Client* clients[3] = {&rawClient, &stackClient, &modbusClient};
            Rate* rates[3] = {&rawRound, &stackRound, &modbusRound};
            for (int i = 0; i < 3; ++i)
                if (!Round(*clients[(round + i) % 3], 2000, *rates[(round + i) % 3])) return 1;
            stackRatios.push_back(stackRound.best / rawRound.best);
            modbusRatios.push_back(modbusRound.best / rawRound.best);
            raw.best = std::max(raw.best, rawRound.best);
            stack.best = std::max(stack.best, stackRound.best);
            modbus.best = std::max(modbus.best, modbusRound.best);
        }
        ::sched_setaffinity(0, sizeof everywhere, &everywhere);
    }
    std::printf("  raw %.0f/s, stack %.0f/s, libmodbus %.0f/s\n", raw.best, stack.best, modbus.best);
    const double stackRatio = Median(stackRatios), modbusRatio = Median(modbusRatios);
    rows.push_back({"unpaced reads/s over a pty, one CPU (median of 9 rounds)", Format("%.0f/s", stack.best),
                    "raw ping-pong " + Format("%.0f/s", raw.best), Format("%.3f", stackRatio), ">= 0.97",
                    Verdict(true, stackRatio >= 0.97)});
    rows.push_back({"  libmodbus RTU read, same pty, one CPU", Format("%.0f/s", modbus.best),
                    "raw ping-pong " + Format("%.0f/s", raw.best), Format("%.3f", modbusRatio), "-", "-"});

    // (c) Instructions and system calls per read.
    std::printf("\n(c) instructions (callgrind) and system calls (perf tracepoint) per read\n");
    const double rawIr = InstructionsPerRead("raw", rawDrive.SlavePath(), scratch);
    const double stackIr = InstructionsPerRead("stack", stackDrive.SlavePath(), scratch);
    const double modbusIr = InstructionsPerRead("modbus", modbusDrive.SlavePath(), scratch);
    const double rawCalls = SyscallsPerRead("raw", rawDrive.SlavePath(), scratch);
    const double stackCalls = SyscallsPerRead("stack", stackDrive.SlavePath(), scratch);
    const double modbusCalls = SyscallsPerRead("modbus", modbusDrive.SlavePath(), scratch);
    std::printf("  instructions: raw %.0f, stack %.0f, libmodbus %.0f\n", rawIr, stackIr, modbusIr);
    std::printf("  system calls: raw %.2f, stack %.2f, libmodbus %.2f\n", rawCalls, stackCalls, modbusCalls);
    rows.push_back({"client instructions per read (engine + CComPort + port service)",
                    Format("%.0f", stackIr),
                    "raw " + Format("%.0f", rawIr) + "; libmodbus " + Format("%.0f", modbusIr),
                    rawIr > 0 && stackIr > 0 ? Format("%.2f", stackIr / rawIr) : "n/a", "<= 250",
                    Verdict(stackIr > 0, stackIr <= 250)});
    rows.push_back({"system calls per read", Format("%.2f", stackCalls),
                    "raw " + Format("%.2f", rawCalls) + "; libmodbus " + Format("%.2f", modbusCalls),
                    rawCalls > 0 && stackCalls > 0 ? Format("%.2f", stackCalls / rawCalls) : "n/a", "<= 4",
                    Verdict(stackCalls > 0, stackCalls <= 4.005)});
    rows.push_back({"allocations per read (whole stack)", Format("%.3f", stackAllocations / 1000.0), "-", "-",
                    "0", Verdict(true, stackAllocations == 0)});

    if (!PacedRows(rows)) return 1;

    // (e) No reply within T.
    std::printf("\n(e) reads that get no reply, T = %u ms\n", kNoReplyTimeout);
    std::vector<double> singleMs, againMs, singleCpu, againCpu, rawMs;
    {
        bench::Responder drive(bench::Responder::Speaks::Qvt);
        StackClient client;
        if (!drive.Running() || !client.Open(drive.SlavePath())) return 1;
        client.Engine().SetTimeout(kNoReplyTimeout);
        const int silent = 1000 + bench::Responder::kSilentRegister;
        for (int round = 0; round < 7; ++round) {
            // After two requests that got no reply the line takes a lone reply again only a receive or two
            // later (it may be the late reply to the first): the round starts after ten good reads in a row.
            for (int good = 0, tries = 0; good < 10; ++tries) {
                if (tries > 40) return 1;
                good = client.Read() ? good + 1 : 0;
            }
            for (int attempt = 0; attempt < 2; ++attempt) {
                const double cpu = ProcessCpuMs();
                const Clock::time_point start = Clock::now();
                if (ReadOne(client.Engine(), silent)) return 1;
                (attempt == 0 ? singleMs : againMs).push_back(Milliseconds(Clock::now() - start).count());
                (attempt == 0 ? singleCpu : againCpu).push_back(ProcessCpuMs() - cpu);
            }
        }
    }
    {
        bench::Responder drive(bench::Responder::Speaks::Qvt);
        RawClient client;
        if (!drive.Running() || !client.Open(drive.SlavePath())) return 1;
        // The anchor: a raw client's request that gets no reply, polled for the whole timeout.
        for (int round = 0; round < 7; ++round) {
            const Clock::time_point start = Clock::now();
            if (client.Exchange(kNoReplyTimeout, bench::Responder::kSilentRegister) != 0) return 1;
            rawMs.push_back(Milliseconds(Clock::now() - start).count());
        }
    }
    const double t = kNoReplyTimeout;
    const double single = Median(singleMs), again = Median(againMs), rawWait = Median(rawMs);
    const double cpuShare = std::max(Median(singleCpu), Median(againCpu)) / t;
    std::printf("  alone %.2f ms (max %.2f), right after another %.2f ms (max %.2f); a plain poll %.2f ms\n",
                single, *std::max_element(singleMs.begin(), singleMs.end()), again,
                *std::max_element(againMs.begin(), againMs.end()), rawWait);
    rows.push_back({"no-reply read, T = 100 ms (median of 7)", Format("%.2f ms", single),
                    "plain poll " + Format("%.2f ms", rawWait), Format("%.3f", single / t), "<= T + 2 ms",
                    Verdict(true, single <= t + 2)});
    rows.push_back({"no-reply read right after a no-reply read", Format("%.2f ms", again),
                    "plain poll " + Format("%.2f ms", rawWait), Format("%.3f", again / t), "<= T + 2 ms",
                    Verdict(true, again <= t + 2)});
    rows.push_back({"CPU while waiting for no reply", Format("%.3f ms", cpuShare * t), "T = 100 ms",
                    Format("%.4f", cpuShare), "<= 0.01", Verdict(true, cpuShare <= 0.01)});

    std::printf("\n");
    PrintTable(rows);
    std::system(("rm -rf " + scratch).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    char self[4096] = {};
    selfPath = ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : argv[0];
    if (argc == 7 && std::string(argv[1]) == "--client")
        return RunClient(argv[2], argv[4], std::atol(argv[6]));
    if (argc == 2 && std::string(argv[1]) == "--paced-only") return RunAll(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return RunAll(false);
}
