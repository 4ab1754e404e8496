#include "sim/AdapterDelivery.h"

#include "sim/TextNumbers.h"

namespace qvtsim {

std::optional<DeliveryModel> DeliveryModel::Parse(std::string_view text) {
    if (text == "byte") return DeliveryModel{Kind::Byte};
    if (text == "fifo") return DeliveryModel{Kind::Fifo};
    if (text == "usb") return DeliveryModel{Kind::Usb};
    constexpr std::string_view kUsbWith = "usb:";
    if (text.substr(0, kUsbWith.size()) != kUsbWith) return std::nullopt;
    // The range an adapter's latency timer takes.
    const auto latency = ParseUnsigned(text.substr(kUsbWith.size()), 255);
    if (!latency || *latency == 0) return std::nullopt;
    return DeliveryModel{Kind::Usb, std::chrono::milliseconds(*latency)};
}

std::string DeliveryModel::Describe() const {
    switch (kind) {
    case Kind::Byte:
        return "byte";
    case Kind::Fifo:
        return "fifo";
    case Kind::Usb:
        return "usb:" + std::to_string(latency.count());
    }
    return "?";
}

AdapterDelivery::AdapterDelivery(DeliveryModel model, std::chrono::nanoseconds characterTime,
                                 Clock::time_point epoch)
    : model_(model), characterTime_(characterTime), epoch_(epoch) {}

AdapterDelivery::Clock::time_point AdapterDelivery::NextTick(Clock::time_point end) const {
    if (end <= epoch_) return epoch_;
    const auto latency = std::chrono::duration_cast<Clock::duration>(model_.latency);
    const auto ticks = (end - epoch_ + latency - Clock::duration(1)) / latency;
    return epoch_ + ticks * latency;
}

void AdapterDelivery::Add(Clock::time_point end) {
    Gathering* last = gathered_.empty() ? nullptr : &gathered_.back();
    switch (model_.kind) {
    case DeliveryModel::Kind::Byte:
        break;
    case DeliveryModel::Kind::Fifo: {
        const auto silence = kFifoSilence * characterTime_;
        if (last != nullptr && last->batch.count < kFifoTrigger && end < last->lastEnd + silence) {
            last->lastEnd = end;
            last->batch.at = ++last->batch.count == kFifoTrigger ? end : end + silence;
            return;
        }
        gathered_.push_back({{end + silence, 1}, end});
        return;
    }
    case DeliveryModel::Kind::Usb: {
        const Clock::time_point tick = NextTick(end);
        if (last != nullptr && last->batch.at == tick) {
            ++last->batch.count;
            last->lastEnd = end;
            return;
        }
        gathered_.push_back({{tick, 1}, end});
        return;
    }
    }
    gathered_.push_back({{end, 1}, end});
}

std::optional<AdapterDelivery::Batch> AdapterDelivery::Next() const {
    if (gathered_.empty()) return std::nullopt;
    return gathered_.front().batch;
}

void AdapterDelivery::HandedOn() {
    if (!gathered_.empty()) gathered_.pop_front();
}

void AdapterDelivery::Reset() {
    gathered_.clear();
}

} // namespace qvtsim
