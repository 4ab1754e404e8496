// Calls a history's progress from a thread of its own while the history comes in: the elapsed time
// against the line time that so many exchanges take at 9600 baud.
#pragma once

#include "qvtdevice/Drive.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvtdevice {

class ProgressTicker {
public:
    // Starts ticking records times over, unless progress is empty.
    ProgressTicker(const HistoryProgress& progress, int records);
    ~ProgressTicker();
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;

    // Stops the ticks, the last saying all is done unless the progress asked to stop before: true unless
    // it did.
    bool Finish();

private:
    void Run();

    const HistoryProgress& progress_;
    const int records_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

} // namespace qvtdevice
