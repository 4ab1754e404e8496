#include "host/DriveLine.h"

#include "host/Outcomes.h"

namespace qvtdevice {

DriveLine::~DriveLine() {
    if (line_ != nullptr) line_->Release();
}

void DriveLine::Attach(IHostLine* line) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (line_ != nullptr) line_->Release();
    line_ = line;
}

void DriveLine::Begin() {
    std::lock_guard<std::mutex> hold(mutex_);
    inCall_ = true;
    cancelled_ = false;
}

void DriveLine::End() {
    std::lock_guard<std::mutex> hold(mutex_);
    inCall_ = false;
    if (cancelled_ && line_ != nullptr) line_->LowerCancel();
    cancelled_ = false;
}

void DriveLine::Cancel() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!inCall_ || cancelled_) return;
    cancelled_ = true;
    if (line_ != nullptr) line_->RaiseCancel();
}

bool DriveLine::Cancelled() {
    std::lock_guard<std::mutex> hold(mutex_);
    return cancelled_;
}

namespace {

// What the object reports as a drive that did not answer, when the line itself was lost.
std::string LossText(unsigned long loss) {
    switch (loss) {
    case kLineClosedByPeer:
        return "the connection closed";
    case kLineDeviceFailed:
        return "the device failed or went away";
    default:
        return {};
    }
}

} // namespace

CallUnderWay::CallUnderWay(DriveLine& line, const std::string& label) : line_(line), label_(label) {
    line_.Begin();
    line_.TakeLoss(); // a loss before this call has been told, or was healed since
}

CallUnderWay::~CallUnderWay() {
    line_.End();
}

Result<> CallUnderWay::Settled(Result<> outcome) {
    if (outcome.ok()) return outcome;
    if (line_.Cancelled()) return Failure(Outcome::Cancelled, "the call was cancelled", outcome.hresult);
    if (outcome.outcome != Outcome::NoReply) return outcome;
    const std::string lost = LossText(line_.TakeLoss());
    if (lost.empty()) return outcome;
    return Failure(Outcome::NotOpened, label_ + ": " + lost, outcome.hresult);
}

unsigned long DriveLine::TakeLoss() {
    std::lock_guard<std::mutex> hold(mutex_);
    ULONG loss = kLineNotLost;
    if (line_ == nullptr || FAILED(line_->TakeLoss(&loss))) return kLineNotLost;
    return loss;
}

} // namespace qvtdevice
