#include "host/CallTurns.h"

namespace qvtdevice {

CallTurns::Turn::Turn(CallTurns& turns) : turns_(turns) {
    turns_.Enter();
    call_ = std::unique_lock<std::mutex>(turns_.call_);
}

CallTurns::Turn::~Turn() {
    call_.unlock();
    turns_.Leave();
}

void CallTurns::Enter() {
    std::lock_guard<std::mutex> hold(inside_);
    ++calls_;
}

void CallTurns::Leave() {
    // Told while held: the closing thread cannot see none inside and destroy this before the notice is out.
    std::lock_guard<std::mutex> hold(inside_);
    if (--calls_ == 0) none_.notify_all();
}

void CallTurns::WaitUntilNoneInside() {
    std::unique_lock<std::mutex> hold(inside_);
    none_.wait(hold, [this] { return calls_ == 0; });
}

} // namespace qvtdevice
