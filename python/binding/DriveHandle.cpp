#include "DriveHandle.h"

#include <stdexcept>

namespace qvtpython {

void DriveHandle::RefuseInCallback(const char* what) const {
    // The history that called back holds the drive until the callback returns: waiting for it here
    // would wait forever.
    if (InOwnCallback())
        throw std::runtime_error(std::string(what) +
                                 " from the progress callback of this drive's own history: the history "
                                 "holds the drive until the callback returns. Return False to stop the "
                                 "history, and use the drive once history() has returned");
}

void DriveHandle::Close() {
    RefuseInCallback("close()");
    // Stopping a virtual drive or draining the line can take a while: not with the interpreter held.
    pybind11::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(mutex_);
    drive_.reset();
}

bool DriveHandle::Closed() {
    // Inside its own history the drive is open, and stays so until the history returns.
    if (InOwnCallback()) return false;
    pybind11::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(mutex_);
    return drive_ == nullptr;
}

std::string DriveHandle::Label() {
    return label_;
}

} // namespace qvtpython
