// A signal a line's waits watch beside the line itself: an eventfd on Linux, a manual-reset event on
// Windows. Set from any thread; it stays set until cleared.
#pragma once

#include <cstdint>

namespace portservice {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Set();
    void Clear();
    // What a line of this system waits on (a descriptor, a handle); -1 when the system gave none, and the
    // waits then run on to their own ends.
    std::intptr_t Native() const { return native_; }

private:
    std::intptr_t native_ = -1;
};

} // namespace portservice
