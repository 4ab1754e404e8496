#include "DriveHandle.h"

namespace qvtpython {

void DriveHandle::Close() {
    // Stopping a virtual drive or draining the line can take a while: not with the interpreter held.
    pybind11::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(mutex_);
    drive_.reset();
}

bool DriveHandle::Closed() {
    pybind11::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(mutex_);
    return drive_ == nullptr;
}

} // namespace qvtpython
