#include "host/ProgressTicker.h"

#include <algorithm>
#include <chrono>

namespace qvtdevice {

namespace {

// Line time of one exchange at 9600 baud 8E1, for the progress estimate of the history.
constexpr double kExchangeSeconds = 0.00917;

} // namespace

ProgressTicker::ProgressTicker(const HistoryProgress& progress, int records)
    : progress_(progress), records_(records) {
    if (progress_) thread_ = std::thread([this] { Run(); });
}

ProgressTicker::~ProgressTicker() {
    Finish();
}

bool ProgressTicker::Finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    return !stopped_;
}

void ProgressTicker::Run() {
    const auto start = std::chrono::steady_clock::now();
    const double expected = (records_ + 1) * kExchangeSeconds;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
        if (stopped_) continue;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int done = static_cast<int>(std::min(elapsed / expected, 0.99) * records_);
        lock.unlock();
        const bool goOn = progress_(done, records_);
        lock.lock();
        if (!goOn) stopped_ = true;
    }
    lock.unlock();
    if (!stopped_ && !progress_(records_, records_)) stopped_ = true;
}

} // namespace qvtdevice
