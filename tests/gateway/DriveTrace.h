// What a virtual drive's trace (qvt-sim --trace on its standard error) shows the gateway's tests: the
// requests that reached the drive's line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <unistd.h>

namespace gatewaytest {

// Appends what the drive has written to its trace so far (fd non-blocking).
inline void Drain(int fd, std::string& into) {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        into.append(buffer, static_cast<std::size_t>(got));
}

// The requests with this command byte (two hex digits, "94" for a write of register 20) in the trace,
// read from fd into trace until there are at least atLeast of them or the wait has passed.
inline std::size_t RequestsIn(int fd, std::string& trace, const char* command, std::size_t atLeast,
                              std::chrono::milliseconds wait) {
    std::size_t requests = 0;
    for (const auto giveUp = std::chrono::steady_clock::now() + wait;;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        Drain(fd, trace);
        requests = 0;
        for (std::size_t at = trace.find(" #"); at != std::string::npos; at = trace.find(" #", at + 1)) {
            const std::size_t request = trace.find(' ', at + 2);
            requests += trace.compare(request + 1, 2, command) == 0;
        }
        if (requests >= atLeast || std::chrono::steady_clock::now() > giveUp) return requests;
    }
}

} // namespace gatewaytest
