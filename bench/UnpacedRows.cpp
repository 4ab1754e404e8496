// (b) Unpaced reads over a pseudo-terminal, client and drive on one CPU: the stack and libmodbus against a
// raw write/poll/read ping-pong on the same kind of line, each as the median of its rounds' rates.
#include "bench/BenchLines.h"
#include "bench/Clients.h"
#include "bench/Families.h"

#include <chrono>
#include <cstdio>
#include <sched.h>

namespace bench {

namespace {

// Reads a second over count reads; -1 when one failed.
double RoundRate(Client& client, long count) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i)
        if (!client.Read()) return -1;
    return count / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

bool UnpacedRows(std::vector<Row>& rows) {
    std::printf("\n(b) unpaced reads over a pseudo-terminal, client and drive on one CPU\n");
    cpu_set_t everywhere, here;
    ::sched_getaffinity(0, sizeof everywhere, &everywhere);
    CPU_ZERO(&here);
    CPU_SET(::sched_getcpu(), &here);
    ::sched_setaffinity(0, sizeof here, &here);
    Responder rawDrive(Responder::Speaks::Qvt), stackDrive(Responder::Speaks::Qvt),
        modbusDrive(Responder::Speaks::Modbus);
    std::vector<double> rawRates, stackRates, modbusRates;
    bool measured = rawDrive.Running() && stackDrive.Running() && modbusDrive.Running();
    if (measured) {
        RawClient rawClient;
        StackClient stackClient;
        ModbusClient modbusClient;
        measured = rawClient.Open(rawDrive.Line()) && stackClient.Open(stackDrive.Line()) &&
                   modbusClient.Open(modbusDrive.Line());
        for (int i = 0; measured && i < 200; ++i)
            measured = rawClient.Read() && stackClient.Read() && modbusClient.Read();
        // Interleaved rounds, each client first in turn: a change in the machine's load falls on all three
        // alike.
        Client* clients[3] = {&rawClient, &stackClient, &modbusClient};
        std::vector<double>* rates[3] = {&rawRates, &stackRates, &modbusRates};
        for (int round = 0; measured && round < 9; ++round) {
            for (int i = 0; measured && i < 3; ++i) {
                const double rate = RoundRate(*clients[(round + i) % 3], 2000);
                rates[(round + i) % 3]->push_back(rate);
                measured = rate > 0;
            }
        }
    }
    ::sched_setaffinity(0, sizeof everywhere, &everywhere);
    if (!measured) {
        std::fprintf(stderr, "qvt_bench: the unpaced clients could not read\n");
        return false;
    }
    const double raw = Median(rawRates), stack = Median(stackRates), modbus = Median(modbusRates);
    std::printf("  medians of 9 rounds of 2000 reads: raw %.0f/s, stack %.0f/s, libmodbus %.0f/s\n", raw,
                stack, modbus);
    rows.push_back({"unpaced reads/s over a pty, one CPU (medians of 9 rounds)", Format("%.0f/s", stack),
                    "raw ping-pong " + Format("%.0f/s", raw), Format("%.3f", stack / raw), ">= 0.97",
                    Verdict(true, stack / raw >= 0.97)});
    rows.push_back({"  libmodbus RTU read, same pty, one CPU", Format("%.0f/s", modbus),
                    "raw ping-pong " + Format("%.0f/s", raw), Format("%.3f", modbus / raw), "-", "-"});
    return true;
}

} // namespace bench
