#include "DriveHandle.h"

#include <chrono>
#include <stdexcept>

namespace qvtpython {

namespace {

// Set once at the module's loading, before any call.
unsigned long mainThread = 0;

// How long the main thread waits for a call before it looks at the signals again.
constexpr std::chrono::milliseconds kSignalSlice{20};

} // namespace

void DriveHandle::NoteMainThread() {
    mainThread =
        pybind11::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

bool DriveHandle::OnMainThread() {
    return PyThread_get_thread_ident() == mainThread;
}

void DriveHandle::CallDone::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    ended_.notify_all();
}

bool DriveHandle::CallDone::Wait() {
    pybind11::gil_scoped_release released;
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, kSignalSlice, [this] { return finished_; });
}

DriveHandle::Running::Running(DriveHandle& handle, qvtdevice::Drive& drive) : handle_(handle) {
    std::lock_guard<std::mutex> lock(handle_.runningLock_);
    handle_.running_ = &drive;
}

DriveHandle::Running::~Running() {
    std::lock_guard<std::mutex> lock(handle_.runningLock_);
    handle_.running_ = nullptr;
}

void DriveHandle::CancelRunning() {
    std::lock_guard<std::mutex> lock(runningLock_);
    if (running_ != nullptr) running_->Cancel();
}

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
