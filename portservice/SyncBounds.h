// How long a drive may take over the replies it still owes, beyond its usual reply time: settings of a
// line, given in its endpoint text (";think=MS;lateness=MS;quiet=MS").
#pragma once

#include <chrono>

namespace portservice {

struct SyncBounds {
    // The longest a drive takes before it starts a reply: after the request came in, or, for the next
    // request of its queue, after it finished the reply before.
    std::chrono::milliseconds think{50};
    // How late a reply may come at most, from its request; zero for the default of kDefaultLateTimeouts
    // reply timeouts.
    std::chrono::milliseconds lateness{0};

    // Silence this long after a byte means nothing more of the same burst is coming; zero for the line's
    // own quiet time. An adapter that holds bytes back (a USB latency timer) needs its delay in it.
    std::chrono::milliseconds quiet{0};

    static constexpr std::chrono::milliseconds kMostThink{1000};
    static constexpr std::chrono::milliseconds kMostQuiet{1000};
    static constexpr int kDefaultLateTimeouts = 4;
    // A lateness bound of a few timeouts must stay a few seconds at a 65-second timeout.
    static constexpr std::chrono::milliseconds kMostLateness{5000};

    std::chrono::milliseconds Think() const { return think < kMostThink ? think : kMostThink; }
    std::chrono::milliseconds Lateness(std::chrono::milliseconds timeout) const;
};

} // namespace portservice
