// The Python object qvtdevice.Drive: one Drive, used by one thread at a time. Every call waits on the line
// with the interpreter's lock released, so other Python threads (another drive on another line) run
// meanwhile; the drive's own lock keeps two threads from using this one drive at once.
#pragma once

#include <qvtdevice/Drive.h>

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <utility>

namespace qvtpython {

class DriveHandle {
public:
    explicit DriveHandle(std::unique_ptr<qvtdevice::Drive> drive) : drive_(std::move(drive)) {}
    ~DriveHandle() = default; // collected: the Drive goes, and with it the line
    DriveHandle(const DriveHandle&) = delete;
    DriveHandle& operator=(const DriveHandle&) = delete;

    // Runs work(Drive&) with the interpreter's lock released. The lock is let go before this drive's
    // own is taken: a thread holding the drive may need the interpreter back (the progress callback).
    // Raises ValueError on a closed drive.
    template <typename Work> auto Run(Work&& work) {
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!drive_) throw pybind11::value_error("the drive is closed");
        return work(*drive_);
    }

    // Releases the line; later calls raise ValueError. Closing twice is harmless.
    void Close();
    bool Closed();

private:
    std::mutex mutex_;
    std::unique_ptr<qvtdevice::Drive> drive_;
};

} // namespace qvtpython
