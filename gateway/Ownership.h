// One gateway per drive. Each drive has a retained claim, PREFIX/NAME/owner, naming the gateway that
// serves it; a claim is void while its gateway's PREFIX/gateway/ID/state is not online. A gateway waits
// one settle time after it first connects (the retained claims and states arrive), claims each drive that
// has no live claim of another, waits one settle time more, and then serves the drive if its claim is the
// earliest of the live claims seen (the lower gateway id on a tie), else refuses it with the owner's name.
// A refused drive is claimed again once its owner's claim goes void.
//
// Messages come from the network thread; Step runs on the gateway's own thread.
#pragma once

#include "gateway/Payloads.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gateway {

class Ownership {
public:
    using Clock = std::chrono::steady_clock;

    Ownership(std::string gatewayId, const std::vector<std::string>& drives,
              std::chrono::milliseconds settle);

    // A drive taken up after the start (a configuration read again): it waits one settle time from now
    // for its retained claims. Remove forgets a drive; true when this gateway served or claimed it (its
    // claim is then to be withdrawn).
    void Add(const std::string& drive, Clock::time_point now);
    bool Remove(const std::string& drive);

    void OnClaim(const std::string& drive, const std::string& payload);
    void OnGatewayState(const std::string& gatewayId, const std::string& payload);

    struct Step {
        std::vector<std::pair<std::string, Claim>> publish;      // claims to publish, retained
        std::vector<std::string> serve;                          // drives now this gateway's
        std::vector<std::pair<std::string, std::string>> refuse; // drives another serves, and why
        std::vector<std::string> reclaim;                        // refused drives whose owner went
        bool inventoryChanged = false;
    };
    // connected: whether the broker session is up now; wallMs: the time a claim carries.
    Step Advance(Clock::time_point now, bool connected, std::int64_t wallMs);

    // Whether commands for the drive are this gateway's to answer (also while it is still deciding).
    bool MayCommand(const std::string& drive) const;
    std::vector<std::string> Served() const;
    std::vector<std::pair<std::string, std::string>> Refused() const;

private:
    enum class Phase { Waiting, Claimed, Mine, Refused };
    struct Drive {
        Phase phase = Phase::Waiting;
        std::optional<Clock::time_point> added;     // Waiting: added after the start, at this time
        Clock::time_point since{};                  // Claimed: when the claim went out
        Claim own;                                  // Claimed, Mine
        std::map<std::string, std::int64_t> claims; // every claim seen, by gateway
        Claim current;                              // the latest claim published (the retained one)
        bool currentAnswered = true;                // Mine: the latest foreign claim was answered with ours
        std::string owner, why;                     // Refused
    };
    bool LiveLocked(const std::string& gatewayId) const;
    // The live claim of another gateway that beats own (or any live claim of another when own is none).
    const std::pair<const std::string, std::int64_t>* WinnerLocked(const Drive& drive,
                                                                   const Claim* own) const;

    const std::string gatewayId_;
    const std::chrono::milliseconds settle_;
    mutable std::mutex mutex_;
    std::map<std::string, Drive> drives_;
    std::map<std::string, bool> online_; // the gateways' states
    bool everConnected_ = false;
    Clock::time_point firstConnected_{};
};

} // namespace gateway
