// The lock count of an in-process server module: one for every live object and one for every server lock
// of its class factory. The module may be unloaded only while it is 0. Objects may live on several threads,
// so the count is atomic. Owner names the module's count, so that each module has its own.
#pragma once

#include <atomic>

namespace platform {

template <typename Owner> class LockCount {
public:
    static void Add() { count_.fetch_add(1); }
    static void Release() { count_.fetch_sub(1); }
    static long Value() { return count_.load(); }

private:
    static inline std::atomic<long> count_{0};
};

} // namespace platform
