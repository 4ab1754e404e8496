#include "gateway/Ownership.h"

#include <algorithm>

namespace gateway {

Ownership::Ownership(std::string gatewayId, const std::vector<std::string>& drives,
                     std::chrono::milliseconds settle)
    : gatewayId_(std::move(gatewayId)), settle_(settle) {
    for (const std::string& drive : drives)
        drives_[drive];
}

void Ownership::Add(const std::string& drive, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (drives_.count(drive) != 0) return;
    drives_[drive].added = now;
}

bool Ownership::Remove(const std::string& drive) {
    std::lock_guard lock(mutex_);
    const auto found = drives_.find(drive);
    if (found == drives_.end()) return false;
    const bool claimed = found->second.phase == Phase::Mine || found->second.phase == Phase::Claimed;
    drives_.erase(found);
    return claimed;
}

void Ownership::OnClaim(const std::string& drive, const std::string& payload) {
    std::lock_guard lock(mutex_);
    const auto found = drives_.find(drive);
    if (found == drives_.end()) return;
    const auto claim = ParseClaim(payload);
    if (!claim) {
        // The retained claim withdrawn (its gateway gave the drive up): it no longer counts.
        if (found->second.current.gateway != gatewayId_)
            found->second.claims.erase(found->second.current.gateway);
        found->second.current = {};
        return;
    }
    found->second.claims[claim->gateway] = claim->claimedMs;
    found->second.current = *claim;
    if (claim->gateway != gatewayId_) found->second.currentAnswered = false;
}

void Ownership::OnGatewayState(const std::string& gatewayId, const std::string& payload) {
    std::lock_guard lock(mutex_);
    online_[gatewayId] = payload == "online";
}

bool Ownership::LiveLocked(const std::string& gatewayId) const {
    if (gatewayId == gatewayId_) return true;
    const auto found = online_.find(gatewayId);
    return found != online_.end() && found->second;
}

const std::pair<const std::string, std::int64_t>* Ownership::WinnerLocked(const Drive& drive,
                                                                          const Claim* own) const {
    const std::pair<const std::string, std::int64_t>* winner = nullptr;
    const auto beats = [](std::int64_t time, const std::string& id, std::int64_t otherTime,
                          const std::string& otherId) {
        return time < otherTime || (time == otherTime && id < otherId);
    };
    for (const auto& entry : drive.claims) {
        if (entry.first == gatewayId_ || !LiveLocked(entry.first)) continue;
        if (own != nullptr && !beats(entry.second, entry.first, own->claimedMs, gatewayId_)) continue;
        if (winner == nullptr || beats(entry.second, entry.first, winner->second, winner->first))
            winner = &entry;
    }
    return winner;
}

Ownership::Step Ownership::Advance(Clock::time_point now, bool connected, std::int64_t wallMs) {
    std::lock_guard lock(mutex_);
    Step step;
    if (!everConnected_) {
        if (!connected) return step;
        everConnected_ = true;
        firstConnected_ = now;
    }
    for (auto& [name, drive] : drives_) {
        switch (drive.phase) {
        case Phase::Waiting:
            if (!connected ||
                now < std::max(firstConnected_, drive.added.value_or(firstConnected_)) + settle_)
                break;
            if (const auto* other = WinnerLocked(drive, nullptr)) {
                drive.phase = Phase::Refused;
                drive.owner = other->first;
                drive.why = "served by the gateway " + other->first + " (its claim on PREFIX/" + name +
                            "/owner is live)";
                step.refuse.emplace_back(name, drive.why);
                step.inventoryChanged = true;
                break;
            }
            drive.phase = Phase::Claimed;
            drive.since = now;
            drive.own = {gatewayId_, wallMs};
            step.publish.emplace_back(name, drive.own);
            break;
        case Phase::Claimed:
            if (now < drive.since + settle_) break;
            if (const auto* other = WinnerLocked(drive, &drive.own)) {
                drive.phase = Phase::Refused;
                drive.owner = other->first;
                drive.why = "served by the gateway " + other->first + ", whose claim came first";
                step.refuse.emplace_back(name, drive.why);
            } else {
                drive.phase = Phase::Mine;
                drive.currentAnswered = true;
                // Again, so that the retained claim is this one whatever came after it.
                step.publish.emplace_back(name, drive.own);
                step.serve.push_back(name);
            }
            step.inventoryChanged = true;
            break;
        case Phase::Mine:
            if (!drive.currentAnswered && connected) {
                drive.currentAnswered = true;
                step.publish.emplace_back(name, drive.own);
            }
            break;
        case Phase::Refused: {
            const auto claim = drive.claims.find(drive.owner);
            const bool ownerVoid = !LiveLocked(drive.owner) || claim == drive.claims.end() ||
                                   drive.current.gateway != drive.owner;
            if (!connected || !ownerVoid || WinnerLocked(drive, nullptr) != nullptr) break;
            drive.phase = Phase::Claimed;
            drive.since = now;
            drive.own = {gatewayId_, wallMs};
            drive.why.clear();
            step.publish.emplace_back(name, drive.own);
            step.reclaim.push_back(name);
            step.inventoryChanged = true;
            break;
        }
        }
    }
    return step;
}

bool Ownership::MayCommand(const std::string& drive) const {
    std::lock_guard lock(mutex_);
    const auto found = drives_.find(drive);
    return found != drives_.end() && found->second.phase != Phase::Refused;
}

std::vector<std::string> Ownership::Served() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> served;
    for (const auto& [name, drive] : drives_)
        if (drive.phase == Phase::Mine) served.push_back(name);
    return served;
}

std::vector<std::pair<std::string, std::string>> Ownership::Refused() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> refused;
    for (const auto& [name, drive] : drives_)
        if (drive.phase == Phase::Refused) refused.emplace_back(name, drive.why);
    return refused;
}

} // namespace gateway
