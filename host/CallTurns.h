// One call at a time on a Drive, from whichever thread it comes, and its close after the calls under way.
// The object takes no locks and its engine shares the line between the calls it is given: two calls at
// once would take each other's replies. A close, or the Drive's destruction, waits for the call under
// way and for every call that has begun to wait for its turn; those find the drive closed.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qvtdevice {

class CallTurns {
public:
    CallTurns() = default;
    CallTurns(const CallTurns&) = delete;
    CallTurns& operator=(const CallTurns&) = delete;

    // A call's turn, held for the whole call.
    class Turn {
    public:
        explicit Turn(CallTurns& turns);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // The drive was closed before this turn came: the call does nothing.
        bool Closed() const { return turns_.closed_; }

    private:
        CallTurns& turns_;
        std::unique_lock<std::mutex> call_;
    };

    // Runs close in a turn of its own unless the drive is closed already, then waits until no other
    // thread is in a call or waiting for one. Not from within a call of the same drive.
    template <typename Close> void CloseWith(Close&& close) {
        {
            Turn turn(*this);
            if (!closed_) {
                closed_ = true;
                close();
            }
        }
        WaitUntilNoneInside();
    }

private:
    void Enter();
    void Leave();
    void WaitUntilNoneInside();

    std::mutex call_; // held by the call whose turn it is
    bool closed_ = false;
    std::mutex inside_;
    std::condition_variable none_;
    int calls_ = 0; // calls under way or waiting, under inside_
};

} // namespace qvtdevice
