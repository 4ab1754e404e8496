// (c) What a read costs the machine, each counted in a client process of its own between its marks:
// instructions (callgrind, where valgrind is installed), system calls (ptrace) and context switches
// (getrusage), unpaced on the bench's minimal drive and paced on the virtual drive over a pseudo-terminal
// and over TCP; and the allocations of a read, in this process.
#include "bench/AllocationCount.h"
#include "bench/BenchLines.h"
#include "bench/Clients.h"
#include "bench/Families.h"
#include "bench/ProcessCounters.h"

#include <cstdio>
#include <functional>

namespace bench {

namespace {

// The median of three runs of a count.
double MedianOfThree(const std::function<double()>& count) {
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        const double figure = count();
        if (figure < 0) return -1;
        runs.push_back(figure);
    }
    return Median(runs);
}

std::string Ratio(double value, double anchor) {
    return value > 0 && anchor > 0 ? Format("%.2f", value / anchor) : "n/a";
}

// Allocations per read of a client in this process, over count reads after the line has settled.
double AllocationsPerRead(Client& client, const std::string& line, long count) {
    if (!client.Open(line)) return -1;
    for (int i = 0; i < 200; ++i)
        if (!client.Read()) return -1;
    const long before = AllocationsSoFar();
    for (long i = 0; i < count; ++i)
        if (!client.Read()) return -1;
    return static_cast<double>(AllocationsSoFar() - before) / count;
}

// System calls and context switches per paced exchange of the stack, against a raw client's, on one
// endpoint of the paced virtual drive.
bool PacedCallRows(const BenchRun& run, PacedDrive::Endpoint endpoint, std::vector<Row>& rows) {
    const char* name = endpoint == PacedDrive::Endpoint::Tcp ? "TCP" : "pty";
    PacedDrive paced(QVT_SIM_PROGRAM, endpoint);
    if (!paced.Running()) {
        std::fprintf(stderr, "qvt_bench: the paced virtual drive did not start on %s\n", name);
        return false;
    }
    const long reads = 100;
    ChildRead raw{run.selfPath, "raw", paced.Line(), 1005, 10};
    ChildRead stack{run.selfPath, "stack", paced.Line(), 1005, 10};
    const double rawCalls = SystemCallsPerRead(raw, reads);
    const double rawSwitches = ContextSwitchesPerRead(raw, reads);
    const double stackCalls = MedianOfThree([&] { return SystemCallsPerRead(stack, reads); });
    const double stackSwitches = MedianOfThree([&] { return ContextSwitchesPerRead(stack, reads); });
    std::printf(
        "  paced on %s, per exchange: system calls stack %.2f, raw %.2f; context switches stack %.2f, "
        "raw %.2f\n",
        name, stackCalls, rawCalls, stackSwitches, rawSwitches);
    rows.push_back({std::string("system calls per paced exchange, ") + name + " (median of 3 x 100)",
                    Format("%.2f", stackCalls), "raw " + Format("%.2f", rawCalls),
                    Ratio(stackCalls, rawCalls), "<= 4", Verdict(stackCalls > 0, stackCalls <= 4.005)});
    rows.push_back({std::string("  context switches per paced exchange, ") + name,
                    Format("%.2f", stackSwitches), "raw " + Format("%.2f", rawSwitches),
                    Ratio(stackSwitches, rawSwitches), "-", "-"});
    return stackCalls > 0;
}

} // namespace

bool CountRows(const BenchRun& run, std::vector<Row>& rows) {
    std::printf("\n(c) instructions (callgrind), system calls (ptrace), context switches (getrusage) and "
                "allocations per read\n");
    Responder qvtDrive(Responder::Speaks::Qvt), modbusDrive(Responder::Speaks::Modbus);
    if (!qvtDrive.Running() || !modbusDrive.Running()) return false;
    const auto child = [&](const char* kind) {
        return ChildRead{run.selfPath, kind,
                         kind == std::string("modbus") ? modbusDrive.Line() : qvtDrive.Line()};
    };
    const long reads = 2000;
    const double rawIr = InstructionsPerRead(child("raw"), reads, run.scratch);
    const double stackIr = InstructionsPerRead(child("stack"), reads, run.scratch);
    const double driveIr = InstructionsPerRead(child("drive"), reads, run.scratch);
    const double modbusIr = InstructionsPerRead(child("modbus"), reads, run.scratch);
    const double engineIr = InstructionsPerRead(child("memory"), reads, run.scratch);
    const double rawCalls = SystemCallsPerRead(child("raw"), reads);
    const double stackCalls = MedianOfThree([&] { return SystemCallsPerRead(child("stack"), reads); });
    const double driveCalls = SystemCallsPerRead(child("drive"), reads);
    const double modbusCalls = SystemCallsPerRead(child("modbus"), reads);
    const double rawSwitches = ContextSwitchesPerRead(child("raw"), reads);
    const double stackSwitches = MedianOfThree([&] { return ContextSwitchesPerRead(child("stack"), reads); });
    std::printf(
        "  unpaced, per read: instructions raw %.0f, stack %.0f, drive %.0f, libmodbus %.0f, engine in "
        "memory %.0f\n",
        rawIr, stackIr, driveIr, modbusIr, engineIr);
    std::printf("  system calls raw %.2f, stack %.2f, drive %.2f, libmodbus %.2f; context switches raw %.2f, "
                "stack %.2f\n",
                rawCalls, stackCalls, driveCalls, modbusCalls, rawSwitches, stackSwitches);
    rows.push_back({"client instructions per read (engine + CComPort + port service)",
                    Format("%.0f", stackIr),
                    "raw " + Format("%.0f", rawIr) + "; libmodbus " + Format("%.0f", modbusIr),
                    Ratio(stackIr, rawIr), "-", "-"});
    rows.push_back({"  the same through qvtdevice::Drive (the object, the public C++ API)",
                    Format("%.0f", driveIr), "raw " + Format("%.0f", rawIr), Ratio(driveIr, rawIr), "-",
                    "-"});
    rows.push_back({"  the engine and CComPort alone, in memory (no line)", Format("%.0f", engineIr), "-",
                    "-", "-", "-"});
    rows.push_back({"system calls per unpaced read", Format("%.2f", stackCalls),
                    "raw " + Format("%.2f", rawCalls) + "; libmodbus " + Format("%.2f", modbusCalls),
                    Ratio(stackCalls, rawCalls), "<= 4", Verdict(stackCalls > 0, stackCalls <= 4.005)});
    rows.push_back({"  the same through qvtdevice::Drive", Format("%.2f", driveCalls),
                    "raw " + Format("%.2f", rawCalls), Ratio(driveCalls, rawCalls), "-", "-"});
    rows.push_back({"  context switches per unpaced read", Format("%.2f", stackSwitches),
                    "raw " + Format("%.2f", rawSwitches), Ratio(stackSwitches, rawSwitches), "-", "-"});

    const bool pty = PacedCallRows(run, PacedDrive::Endpoint::PseudoTerminal, rows);
    const bool tcp = PacedCallRows(run, PacedDrive::Endpoint::Tcp, rows);

    // One client at a time: the port service holds the line for the one that has it open.
    double stackAllocations = -1, driveAllocations = -1;
    {
        StackClient stack;
        stackAllocations = AllocationsPerRead(stack, qvtDrive.Line(), 1000);
    }
    {
        DriveClient drive;
        driveAllocations = AllocationsPerRead(drive, qvtDrive.Line(), 1000);
    }
    std::printf("  allocations per read: stack %.3f, drive %.3f\n", stackAllocations, driveAllocations);
    rows.push_back({"allocations per read (whole stack)", Format("%.3f", stackAllocations), "-", "-", "0",
                    Verdict(stackAllocations >= 0, stackAllocations == 0)});
    rows.push_back({"  the same through qvtdevice::Drive", Format("%.3f", driveAllocations), "-", "-", "0",
                    Verdict(driveAllocations >= 0, driveAllocations == 0)});
    return pty && tcp && stackAllocations >= 0;
}

} // namespace bench
