#include "tools/qvt/Interrupts.h"

#include <csignal>

namespace qvt {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

} // namespace

void WatchInterrupts() {
    std::signal(SIGINT, OnInterrupt);
}

bool Interrupted() {
    return interrupted != 0;
}

} // namespace qvt
