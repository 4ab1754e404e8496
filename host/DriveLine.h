// A Drive's side of its line in the port service (port/IHostLine.h). Drive::Cancel ends the call under way
// from another thread: the line's cancel is raised while that call lasts and lowered when it returns, so
// that a cancel reaches only the call it was meant for: with no call under way it does nothing. And the
// line tells how it was lost, which the object reports as a drive that did not answer.
#pragma once

#include "port/IHostLine.h"
#include "qvtdevice/Drive.h"

#include <mutex>
#include <string>

namespace qvtdevice {

class DriveLine {
public:
    DriveLine() = default;
    ~DriveLine();
    DriveLine(const DriveLine&) = delete;
    DriveLine& operator=(const DriveLine&) = delete;

    // Takes over the caller's reference; null where the port service offers no host's side (a call is then
    // reported cancelled, but runs to its own end, and a lost line is not told apart).
    void Attach(IHostLine* line);

    // Around each call, within its turn.
    void Begin();
    void End();
    // From any thread.
    void Cancel();
    // The call under way was cancelled: its failure is the cancel's.
    bool Cancelled();
    // How the line was lost since the last asking (kLineNotLost when it was not).
    unsigned long TakeLoss();

private:
    std::mutex mutex_;
    IHostLine* line_ = nullptr;
    bool inCall_ = false;
    bool cancelled_ = false;
};

// The call whose turn it is, held within the turn, for what the Drive's line knows of it: once cancelled,
// its failure is the cancel's; a reply missing because the line was lost says so, after the line's label.
class CallUnderWay {
public:
    CallUnderWay(DriveLine& line, const std::string& label);
    ~CallUnderWay();
    CallUnderWay(const CallUnderWay&) = delete;
    CallUnderWay& operator=(const CallUnderWay&) = delete;

    Result<> Settled(Result<> outcome);

private:
    DriveLine& line_;
    const std::string& label_;
};

} // namespace qvtdevice
