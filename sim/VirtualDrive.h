// The drive as the line sees it: the drive model behind the fault plan. Each request frame taken gives
// the bytes the drive sends back (none when it stays silent) and how long after the request it starts
// when the drive has nothing else to do (DriveTiming says when it starts behind other replies).
#pragma once

#include "sim/DriveFrame.h"
#include "sim/DriveModel.h"
#include "sim/DriveOptions.h"
#include "sim/FaultPlan.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace qvtsim {

struct DriveResponse {
    std::uint64_t frameNumber = 0;
    Fault fault;
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds delay{0}; // the turnaround and, for a late reply, how late
    std::chrono::milliseconds late{0};  // the part of the delay that holds up the requests behind it
};

class VirtualDrive {
public:
    // The options must have passed DriveOptions::Validate.
    VirtualDrive(const DriveOptions& options, FaultPlan plan);

    DriveResponse Take(const Frame& request);

    DriveModel& Model() { return model_; }

private:
    DriveModel model_;
    FaultPlan plan_;
    std::chrono::milliseconds turnaround_;
    std::uint64_t framesTaken_ = 0;
};

} // namespace qvtsim
