// The host's side of one handed line (port/IHostLine.h): shared by the host and the port service that has
// the line, each holding a reference.
#pragma once

#include "port/IHostLine.h"
#include "portservice/WakeEvent.h"

#include <atomic>
#include <utility>

namespace portservice {

class HostLine final : public IHostLine {
public:
    // A new one holds one reference, its cancel lowered.
    HostLine() = default;
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RaiseCancel() override;
    HRESULT STDMETHODCALLTYPE LowerCancel() override;
    HRESULT STDMETHODCALLTYPE TakeLoss(ULONG* loss) override;

    bool Raised() const { return raised_.load(std::memory_order_acquire); }
    void NoteLoss(ULONG loss) { loss_.store(loss, std::memory_order_release); }
    // Set while raised, for the line's waits to watch.
    const WakeEvent& Wake() const { return wake_; }

private:
    ~HostLine() = default;

    std::atomic<ULONG> references_{1};
    std::atomic<bool> raised_{false};
    std::atomic<ULONG> loss_{kLineNotLost};
    WakeEvent wake_;
};

// One counted reference to a cancel, or none.
class HostLineReference {
public:
    HostLineReference() = default;
    // Takes over the reference the caller holds.
    explicit HostLineReference(HostLine* cancel) : cancel_(cancel) {}
    ~HostLineReference() { Reset(); }
    HostLineReference(const HostLineReference& other) : cancel_(other.cancel_) {
        if (cancel_ != nullptr) cancel_->AddRef();
    }
    HostLineReference(HostLineReference&& other) noexcept : cancel_(other.cancel_) {
        other.cancel_ = nullptr;
    }
    HostLineReference& operator=(HostLineReference other) noexcept {
        std::swap(cancel_, other.cancel_);
        return *this;
    }
    void Reset() {
        if (cancel_ != nullptr) cancel_->Release();
        cancel_ = nullptr;
    }
    HostLine* get() const { return cancel_; }
    HostLine* operator->() const { return cancel_; }
    explicit operator bool() const { return cancel_ != nullptr; }

private:
    HostLine* cancel_ = nullptr;
};

} // namespace portservice
