// The port service object's own lock. Each call on the exchange path takes it once, and almost never finds
// it held: a host drives a line from one thread at a time. Free, it costs one atomic exchange to take and
// one to give back; a thread that finds it held sleeps on it (std::atomic's wait: a futex on Linux) until
// it is given back, rather than spinning. Meets BasicLockable, for std::lock_guard.
#pragma once

#include <atomic>

namespace portservice {

class ServiceLock {
public:
    void lock() {
        int expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) WaitForIt();
    }

    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) WakeAWaiter();
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kWaitedFor = 2;

    // The waits are out of line: inlined, their loops would cost every service entry the registers they
    // need, although the lock is almost never found held.
    [[gnu::noinline]] void WaitForIt() {
        // Marked as waited for, so that the holder wakes a sleeper when it gives the lock back.
        while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
            state_.wait(kWaitedFor, std::memory_order_relaxed);
    }
    [[gnu::noinline]] void WakeAWaiter() { state_.notify_one(); }

    std::atomic<int> state_{kFree};
};

} // namespace portservice
