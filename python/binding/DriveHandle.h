// The Python object qvtdevice.Drive: one Drive, used by one thread at a time. Every call waits on the line
// with the interpreter's lock released, so other Python threads (another drive on another line) run
// meanwhile; the drive's own lock keeps two threads from using this one drive at once.
#pragma once

#include <qvtdevice/Drive.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace qvtpython {

class DriveHandle {
public:
    explicit DriveHandle(std::unique_ptr<qvtdevice::Drive> drive)
        : drive_(std::move(drive)), label_(drive_->Label()) {}
    ~DriveHandle() = default; // collected: the Drive goes, and with it the line
    DriveHandle(const DriveHandle&) = delete;
    DriveHandle& operator=(const DriveHandle&) = delete;

    // Runs work(Drive&) with the interpreter's lock released. The lock is let go before this drive's
    // own is taken: a thread holding the drive may need the interpreter back (the progress callback).
    // Raises ValueError on a closed drive, RuntimeError from this drive's own progress callback (the
    // history holds the drive until the callback returns), and whatever a signal handler raised while the
    // call waited (KeyboardInterrupt for Ctrl-C), in place of the call's result: the call itself has
    // ended by then, the drive keeps nothing of it under way.
    template <typename Work> auto Run(const char* what, Work&& work) {
        RefuseInCallback(what);
        auto result = [&] {
            pybind11::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!drive_) throw pybind11::value_error("the drive is closed");
            return work(*drive_);
        }();
        if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
        return result;
    }

    // Releases the line; later calls raise ValueError. Closing twice is harmless. From this drive's own
    // progress callback it raises RuntimeError and leaves the drive open.
    void Close();
    bool Closed();
    // The line's name; it never changes once open, so it is read without waiting for a call under way.
    std::string Label();

    // Marks the calling thread as the one running this drive's progress callback, for as long as it lives.
    class InCallback {
    public:
        explicit InCallback(DriveHandle& handle) : handle_(handle) {
            handle_.callbackThread_.store(std::this_thread::get_id());
        }
        ~InCallback() { handle_.callbackThread_.store(std::thread::id()); }
        InCallback(const InCallback&) = delete;
        InCallback& operator=(const InCallback&) = delete;

    private:
        DriveHandle& handle_;
    };

private:
    bool InOwnCallback() const { return callbackThread_.load() == std::this_thread::get_id(); }
    void RefuseInCallback(const char* what) const;

    std::mutex mutex_;
    std::unique_ptr<qvtdevice::Drive> drive_;
    std::atomic<std::thread::id> callbackThread_{};
    // Set once at open, before any other thread sees the handle.
    std::string label_;
};

} // namespace qvtpython
