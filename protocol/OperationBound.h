// How long one operation of the engine may take at most, from what the line may add to each exchange.
// An exchange is its request and receive; while the drive answers busy or asks for a repeat, the request
// goes again until kRepeatTimeouts timeouts after the first such reply, and the repeat begun last may run
// its whole receive; a receive ends by its timeout, or a little after it on a line that keeps sending
// (overrun); a reply found bad is followed by a drain of the line (overrun again). Before the first request
// the port either drains a line that is owed replies (overrun) or re-synchronises it; it re-synchronises
// again before a request that follows a frame it could not place within the same operation, which only
// the identification does (it reads register 1 whatever register 10 gave).
#pragma once

#include "protocol/QvtProtocol.h"

#include <chrono>

namespace qvt {

struct LineAllowance {
    std::chrono::milliseconds timeout{0};
    // The longest a receive, or a drain of the line, runs beyond its own end on a line that keeps sending.
    std::chrono::steady_clock::duration overrun{};
    // The longest a re-synchronisation of the line takes.
    std::chrono::steady_clock::duration resynchronise{};
};

constexpr std::chrono::steady_clock::duration ExchangeBound(const LineAllowance& line) {
    return (2 + QvtProtocol::kRepeatTimeouts) * line.timeout + 3 * line.overrun;
}

// exchanges: the most the operation runs; continuations: exchanges it runs after one that failed.
constexpr std::chrono::steady_clock::duration OperationBound(int exchanges, int continuations,
                                                             const LineAllowance& line) {
    const auto start = line.resynchronise > line.overrun ? line.resynchronise : line.overrun;
    return start + exchanges * ExchangeBound(line) + continuations * line.resynchronise;
}

} // namespace qvt
