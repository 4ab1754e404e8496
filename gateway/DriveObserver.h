// What a drive's worker tells besides its own topics: a second publisher of the drives (Sparkplug B)
// follows each drive through this. Called on the drive's worker thread; must not block on the network.
#pragma once

#include <qvtdevice/Drive.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace gateway {

class DriveObserver {
public:
    virtual ~DriveObserver() = default;
    // The line opened and the drive answered its ident; its first poll cycle follows. poll and writable:
    // the numbers this drive is polled for and the ones a command may write, its own or the gateway's.
    virtual void Online(const std::string& drive, const std::vector<int>& poll,
                        const std::set<int>& writable) = 0;
    // Each number of a poll cycle, as it was read.
    virtual void Polled(const std::string& drive, int number, const qvtdevice::Result<qvtdevice::Value>& read,
                        std::chrono::system_clock::time_point time) = 0;
    // The cycle's status word read; the cycle is complete.
    virtual void CycleDone(const std::string& drive, const qvtdevice::Result<qvtdevice::StatusWord>& status,
                           std::chrono::system_clock::time_point time) = 0;
    // The drive went offline (or the gateway stops).
    virtual void Offline(const std::string& drive) = 0;
};

} // namespace gateway
