// The Python object qvtdevice.Drive: one Drive, used by one thread at a time. Every call waits on the line
// with the interpreter's lock released, so other Python threads (another drive on another line) run
// meanwhile; the drive's own lock keeps two threads from using this one drive at once.
#pragma once

#include <qvtdevice/Drive.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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
    // call waited (KeyboardInterrupt for Ctrl-C), in place of the call's result. On the main thread, where
    // Python runs its signal handlers, the call runs on a thread of its own while this one looks at the
    // signals: a handler that raises cancels the call (Drive::Cancel), which ends within milliseconds, and
    // its exception comes out as soon as the call has ended. Either way the drive keeps nothing of the
    // call under way.
    template <typename Work> auto Run(const char* what, Work&& work) {
        RefuseInCallback(what);
        if (!OnMainThread()) {
            auto result = [&] {
                pybind11::gil_scoped_release released;
                std::lock_guard<std::mutex> lock(mutex_);
                if (!drive_) throw pybind11::value_error("the drive is closed");
                return work(*drive_);
            }();
            if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
            return result;
        }
        using Result = decltype(work(*drive_));
        std::optional<Result> result;
        std::exception_ptr failed;
        CallDone done;
        std::thread call([&] {
            try {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!drive_) throw pybind11::value_error("the drive is closed");
                const Running running(*this, *drive_);
                result.emplace(work(*drive_));
            } catch (...) {
                failed = std::current_exception();
            }
            done.Finish();
        });
        std::optional<pybind11::error_already_set> raised;
        while (!done.Wait()) {
            if (!raised && PyErr_CheckSignals() == 0) continue;
            if (!raised) raised.emplace(); // takes the handler's exception
            // Again at each slice: a call that had not yet taken its turn is cancelled once it has.
            CancelRunning();
        }
        {
            pybind11::gil_scoped_release released;
            call.join();
        }
        if (raised) throw *raised;
        if (failed) std::rethrow_exception(failed);
        if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
        return std::move(*result);
    }

    // For what never waits on the line (the settings): work(Drive&) on this thread, the interpreter's lock
    // released.
    template <typename Work> auto RunAtOnce(const char* what, Work&& work) {
        RefuseInCallback(what);
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!drive_) throw pybind11::value_error("the drive is closed");
        return work(*drive_);
    }

    // The thread of the interpreter's signal handlers, taken when the module is loaded.
    static void NoteMainThread();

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
    // Whether the calling thread runs the interpreter's signal handlers.
    static bool OnMainThread();

    // The end of a call run on a thread of its own, waited for a slice at a time.
    class CallDone {
    public:
        void Finish();
        // With the interpreter's lock released: true once the call has ended, false after a slice.
        bool Wait();

    private:
        std::mutex mutex_;
        std::condition_variable ended_;
        bool finished_ = false;
    };

    // The Drive in a call, for CancelRunning, while the call lasts.
    class Running {
    public:
        Running(DriveHandle& handle, qvtdevice::Drive& drive);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        DriveHandle& handle_;
    };
    void CancelRunning();

    bool InOwnCallback() const { return callbackThread_.load() == std::this_thread::get_id(); }
    void RefuseInCallback(const char* what) const;

    std::mutex mutex_;
    std::unique_ptr<qvtdevice::Drive> drive_;
    std::mutex runningLock_;
    qvtdevice::Drive* running_ = nullptr; // under runningLock_
    std::atomic<std::thread::id> callbackThread_{};
    // Set once at open, before any other thread sees the handle.
    std::string label_;
};

} // namespace qvtpython
