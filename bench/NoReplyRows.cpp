// (e) A read that gets no reply, T = 100 ms: how long it takes and the CPU it uses, alone and right after
// another one, against a raw client's request polled for the whole timeout.
#include "bench/BenchLines.h"
#include "bench/Clients.h"
#include "bench/EngineCalls.h"
#include "bench/Families.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr unsigned short kNoReplyTimeout = 100;

double ProcessCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

bool NoReplyRows(std::vector<Row>& rows) {
    std::printf("\n(e) reads that get no reply, T = %u ms\n", kNoReplyTimeout);
    std::vector<double> singleMs, againMs, singleCpu, againCpu, rawMs;
    {
        Responder drive(Responder::Speaks::Qvt);
        StackClient client;
        if (!drive.Running() || !client.Open(drive.Line())) return false;
        client.Engine().SetTimeout(kNoReplyTimeout);
        const int silent = 1000 + Responder::kSilentRegister;
        for (int round = 0; round < 7; ++round) {
            // After two requests that got no reply the line takes a lone reply again only a receive or two
            // later (it may be the late reply to the first): the round starts after ten good reads in a row.
            for (int good = 0, tries = 0; good < 10; ++tries) {
                if (tries > 40) return false;
                good = client.Read() ? good + 1 : 0;
            }
            for (int attempt = 0; attempt < 2; ++attempt) {
                const double cpu = ProcessCpuMs();
                const Clock::time_point start = Clock::now();
                if (ReadOne(client.Engine(), silent)) return false;
                (attempt == 0 ? singleMs : againMs).push_back(Milliseconds(Clock::now() - start).count());
                (attempt == 0 ? singleCpu : againCpu).push_back(ProcessCpuMs() - cpu);
            }
        }
    }
    {
        Responder drive(Responder::Speaks::Qvt);
        RawClient client;
        if (!drive.Running() || !client.Open(drive.Line())) return false;
        for (int round = 0; round < 7; ++round) {
            const Clock::time_point start = Clock::now();
            if (client.Exchange(kNoReplyTimeout, Responder::kSilentRegister) != 0) return false;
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
    return true;
}

} // namespace bench
