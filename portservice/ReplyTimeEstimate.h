// How long the drive takes to answer, learnt from clean exchanges: from the request going out to the last
// byte of its reply. A drive's reply time is short and steady, so a frame that completes far from it, on
// a line that has just been out of step, is a reply to some other request (or noise) rather than ours.
// Kept as a smoothed mean and mean deviation, the way TCP keeps its round-trip time.
#pragma once

#include <chrono>

namespace portservice {

class ReplyTimeEstimate {
public:
    using Duration = std::chrono::steady_clock::duration;

    bool Known() const { return known_; }
    void Forget() { known_ = false; }

    void Add(Duration sample) {
        if (!known_) {
            mean_ = sample;
            deviation_ = sample / 2;
            known_ = true;
            return;
        }
        const Duration error = sample > mean_ ? sample - mean_ : mean_ - sample;
        deviation_ = (3 * deviation_ + error) / 4;
        mean_ = (7 * mean_ + sample) / 8;
    }

    // Whether a reply that took this long can be the answer to the request just sent; margin covers what
    // the line itself adds (its quiet time). With nothing learnt yet, any time can.
    bool Fits(Duration taken, Duration margin) const {
        if (!known_) return true;
        const Duration allowed = 4 * deviation_ + margin;
        return taken + allowed >= mean_ && taken <= mean_ + allowed;
    }

    Duration Mean() const { return mean_; }

private:
    bool known_ = false;
    Duration mean_{};
    Duration deviation_{};
};

} // namespace portservice
