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

    // Until this many clean exchanges have shown the drive's reply time, it is not known well enough to
    // refuse a reply for its timing: one early exchange on a busy host says little about the spread.
    static constexpr int kSamplesToKnow = 8;

    bool Known() const { return samples_ >= kSamplesToKnow; }
    void Forget() { samples_ = 0; }

    void Add(Duration sample) {
        if (samples_ < kSamplesToKnow) ++samples_;
        if (samples_ == 1) {
            mean_ = sample;
            deviation_ = sample / 2;
            return;
        }
        const Duration error = sample > mean_ ? sample - mean_ : mean_ - sample;
        deviation_ = (3 * deviation_ + error) / 4;
        mean_ = (7 * mean_ + sample) / 8;
    }

    // Whether a reply that took this long can be the answer to the request just sent; margin covers what
    // the line itself adds (its quiet time). Before the time is known, any time can.
    bool Fits(Duration taken, Duration margin) const {
        if (!Known()) return true;
        const Duration allowed = 4 * deviation_ + margin;
        return taken + allowed >= mean_ && taken <= mean_ + allowed;
    }

    // Whether a reply that took this long came no later than the drive takes: a drive asked in an idle
    // moment answers sooner than between requests that follow each other closely (its think time).
    bool NoLaterThanUsual(Duration taken, Duration margin) const {
        return !Known() || taken <= mean_ + 4 * deviation_ + margin;
    }

    Duration Mean() const { return mean_; }

private:
    int samples_ = 0;
    Duration mean_{};
    Duration deviation_{};
};

} // namespace portservice
