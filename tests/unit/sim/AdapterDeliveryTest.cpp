// How the host's adapter hands the drive's characters on: one at a time, gathered by a UART's FIFO, or by
// a USB latency timer; and the drive's timing and the adapter together, as the host sees a late reply and
// the one queued behind it. Every time is worked out from the line's, none measured.
#include "sim/AdapterDelivery.h"
#include "sim/DriveTiming.h"
#include "sim/LinePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qvtsim::AdapterDelivery;
using qvtsim::DeliveryModel;
using qvtsim::DriveTiming;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds C = qvtsim::LinePacer::kCharacterTime;
const Clock::time_point kEpoch = Clock::time_point{} + milliseconds(1000);

constexpr DeliveryModel kByte{DeliveryModel::Kind::Byte};
constexpr DeliveryModel kFifo{DeliveryModel::Kind::Fifo};
constexpr DeliveryModel kUsb16{DeliveryModel::Kind::Usb, milliseconds(16)};
constexpr DeliveryModel kUsb1{DeliveryModel::Kind::Usb, milliseconds(1)};

struct Handed {
    nanoseconds at; // from kEpoch
    std::size_t count;
    bool operator==(const Handed& other) const { return at == other.at && count == other.count; }
};

void PrintTo(const Handed& handed, std::ostream* out) {
    *out << handed.count << " at " << handed.at.count() << " ns";
}

// Characters back to back from first on: their ends, from kEpoch.
std::vector<nanoseconds> BackToBack(nanoseconds first, int count) {
    std::vector<nanoseconds> ends;
    for (int i = 1; i <= count; ++i)
        ends.push_back(first + i * C);
    return ends;
}

std::vector<nanoseconds> Joined(std::vector<nanoseconds> a, const std::vector<nanoseconds>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds every character, then hands the batches on in turn.
std::vector<Handed> Deliver(const DeliveryModel& model, const std::vector<nanoseconds>& ends) {
    AdapterDelivery delivery(model, C, kEpoch);
    for (const nanoseconds end : ends)
        delivery.Add(kEpoch + end);
    std::vector<Handed> handed;
    while (const auto batch = delivery.Next()) {
        handed.push_back({batch->at - kEpoch, batch->count});
        delivery.HandedOn();
    }
    return handed;
}

struct DeliveryCase {
    const char* name;
    DeliveryModel model;
    std::vector<nanoseconds> ends;
    std::vector<Handed> handed;
};

const DeliveryCase kCases[] = {
    {"byte: each character as it has crossed",
     kByte,
     BackToBack(nanoseconds::zero(), 4),
     {{C, 1}, {2 * C, 1}, {3 * C, 1}, {4 * C, 1}}},
    {"fifo: a reply in one piece four character times after its last character",
     kFifo,
     BackToBack(nanoseconds::zero(), 4),
     {{8 * C, 4}}},
    {"fifo: the fourteenth character hands the gathered ones on at once, the rest wait for the silence",
     kFifo,
     BackToBack(nanoseconds::zero(), 16),
     {{14 * C, 14}, {20 * C, 2}}},
    // 3 ms and a character time from one last character to the next: less than the FIFO's silence.
    {"fifo: a reply 3 ms after the one before goes on with it",
     kFifo,
     Joined(BackToBack(nanoseconds::zero(), 4), BackToBack(4 * C + milliseconds(3), 4)),
     {{8 * C + milliseconds(3) + 4 * C, 8}}},
    {"fifo: a reply 10 ms after the one before goes on by itself",
     kFifo,
     Joined(BackToBack(nanoseconds::zero(), 4), BackToBack(4 * C + milliseconds(10), 4)),
     {{8 * C, 4}, {12 * C + milliseconds(10), 4}}},
    {"fifo: a character just as the silence runs out comes too late for the batch",
     kFifo,
     {C, 5 * C},
     {{5 * C, 1}, {9 * C, 1}}},
    {"usb:16: a reply at the next tick of the timer",
     kUsb16,
     BackToBack(nanoseconds::zero(), 4),
     {{milliseconds(16), 4}}},
    {"usb:16: a reply across a tick goes in two pieces",
     kUsb16,
     BackToBack(milliseconds(14), 4),
     {{milliseconds(16), 1}, {milliseconds(32), 3}}},
    {"usb:16: a character that ends on a tick goes with it",
     kUsb16,
     {milliseconds(32), milliseconds(32) + C},
     {{milliseconds(32), 1}, {milliseconds(48), 1}}},
    {"usb:16: two replies within a tick go on together",
     kUsb16,
     Joined(BackToBack(milliseconds(0), 4), BackToBack(4 * C + milliseconds(3), 4)),
     {{milliseconds(16), 8}}},
    {"usb:1: a tick for nearly every character",
     kUsb1,
     BackToBack(nanoseconds::zero(), 4),
     {{milliseconds(2), 1}, {milliseconds(3), 1}, {milliseconds(4), 1}, {milliseconds(5), 1}}},
};

TEST(AdapterDeliveryBatches, EachModelHandsOnAsItsHardwareDoes) {
    for (const DeliveryCase& test : kCases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Deliver(test.model, test.ends), test.handed);
    }
}

TEST(AdapterDeliveryBatches, TheGatheringBatchGrowsUntilItIsHandedOn) {
    AdapterDelivery fifo(kFifo, C, kEpoch);
    for (const nanoseconds end : BackToBack(nanoseconds::zero(), 4))
        fifo.Add(kEpoch + end);
    ASSERT_TRUE(fifo.Next().has_value());
    EXPECT_EQ(fifo.Next()->at, kEpoch + 8 * C);
    // A reply queued behind, its first character within the silence: the batch waits for it.
    fifo.Add(kEpoch + 6 * C);
    EXPECT_EQ(fifo.Next()->at, kEpoch + 10 * C);
    EXPECT_EQ(fifo.Next()->count, 5u);
    fifo.HandedOn();
    EXPECT_FALSE(fifo.Next().has_value());
    // Once handed on, a batch takes no more: the next character starts one of its own.
    fifo.Add(kEpoch + 11 * C);
    EXPECT_EQ(fifo.Next()->at, kEpoch + 15 * C);
    EXPECT_EQ(fifo.Next()->count, 1u);
    fifo.Reset();
    EXPECT_FALSE(fifo.Next().has_value());

    // The timer's ticks count from the epoch, not from the first character.
    AdapterDelivery usb(kUsb16, C, kEpoch + milliseconds(5));
    usb.Add(kEpoch + milliseconds(10));
    EXPECT_EQ(usb.Next()->at, kEpoch + milliseconds(21));
}

// The drive's timing and the adapter together: a reply late by 590 ms, then the reply to the request the
// host sent after its 100 ms timeout, queued behind it; what the host gets and when.
std::vector<Handed> LateThenQueued(milliseconds think, const DeliveryModel& model) {
    DriveTiming timing(think, false, C);
    std::vector<nanoseconds> ends;
    const Clock::time_point late = timing.Schedule(kEpoch + 4 * C, milliseconds(0), milliseconds(590), 4);
    const Clock::time_point queued = timing.Schedule(kEpoch + milliseconds(104), milliseconds(0), {}, 4);
    for (const Clock::time_point start : {late, queued})
        for (int i = 1; i <= 4; ++i)
            ends.push_back(start - kEpoch + i * C);
    return Deliver(model, ends);
}

TEST(AdapterDeliveryBatches, AReplyQueuedBehindALateOneReachesTheHost) {
    const nanoseconds lateEnd = 8 * C + milliseconds(590);
    // The think time after the late reply's last character, then the queued reply's own four.
    EXPECT_EQ(LateThenQueued(milliseconds(20), kFifo),
              (std::vector<Handed>{{lateEnd + 4 * C, 4}, {lateEnd + milliseconds(20) + 8 * C, 4}}));
    // A drive that thinks for 3 ms: the FIFO never falls silent, the host gets both at once.
    EXPECT_EQ(LateThenQueued(milliseconds(3), kFifo),
              (std::vector<Handed>{{lateEnd + milliseconds(3) + 8 * C, 8}}));
    // The late reply's characters end from 595.7 ms to 599.2 ms: the tick at 608 ms takes them all. The
    // queued reply's end by 623.8 ms and go at the tick of 624 ms; after 3 ms of thought, at 608 ms too.
    EXPECT_EQ(LateThenQueued(milliseconds(20), kUsb16),
              (std::vector<Handed>{{milliseconds(608), 4}, {milliseconds(624), 4}}));
    EXPECT_EQ(LateThenQueued(milliseconds(3), kUsb16), (std::vector<Handed>{{milliseconds(608), 8}}));
}

TEST(DeliveryModelText, ParsesTheModelsAndRefusesTheRest) {
    const struct {
        const char* text;
        DeliveryModel::Kind kind;
        int latencyMs;
    } good[] = {
        {"byte", DeliveryModel::Kind::Byte, 16},    {"fifo", DeliveryModel::Kind::Fifo, 16},
        {"usb", DeliveryModel::Kind::Usb, 16},      {"usb:1", DeliveryModel::Kind::Usb, 1},
        {"usb:255", DeliveryModel::Kind::Usb, 255},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        const auto model = DeliveryModel::Parse(c.text);
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(model->kind, c.kind);
        EXPECT_EQ(model->latency.count(), c.latencyMs);
        EXPECT_EQ(DeliveryModel::Parse(model->Describe())->Describe(), model->Describe());
    }
    EXPECT_EQ(DeliveryModel::Parse("usb")->Describe(), "usb:16");
    for (const char* bad : {"usb:0", "usb:256", "usb:", "usb16", "fifo:4", "byte:1", "USB", "", "serial"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DeliveryModel::Parse(bad).has_value());
    }
}

} // namespace
