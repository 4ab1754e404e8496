// The history ring as a host reads it through 8-bit locations: the two headers at locations 0 and 1
// naming the oldest slot, the slots in the top 64 or 168 locations, the wrap inside the ring, a ring that
// has overflowed, and damaged headers.
#include "SimTestFrames.h"

#include "sim/DriveModel.h"
#include "sim/DriveOptions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qvtsim::DriveModel;
using qvtsim::DriveOptions;
using qvtsim::HistoryEvent;
using qvtsim::HistoryHeaders;

// count events with code E1 and their order number as data, so each slot shows which event it holds.
std::vector<HistoryEvent> NumberedEvents(int count) {
    std::vector<HistoryEvent> events;
    for (int i = 0; i < count; ++i)
        events.push_back({0xE1, static_cast<std::uint8_t>(i)});
    return events;
}

struct RingCase {
    const char* name;
    void (*configure)(DriveOptions&);
    std::vector<simtest::Exchange> exchanges;
};

const RingCase kRings[] = {
    {"three events from the lowest slot of 168, the rest empty",
     [](DriveOptions& o) {
         o.historyEvents = {{0xE3, 0x2C}, {0x01, 0x00}, {0xC4, 0x05}};
     },
     {{{0x7E, 0x7F, 0x00, 0x01}, {0x00, 0x58, 0x55, 0x0D}},
      {{0x7E, 0x7F, 0x01, 0x00}, {0x00, 0x58, 0xAA, 0xF2}},
      {{0x7E, 0x7F, 0x58, 0x59}, {0x00, 0xE3, 0x2C, 0xCF}},
      {{0x7E, 0x7F, 0x59, 0x58}, {0x00, 0x01, 0x00, 0x01}},
      {{0x7E, 0x7F, 0x5A, 0x5B}, {0x00, 0xC4, 0x05, 0xC1}},
      {{0x7E, 0x7F, 0x5B, 0x5A}, {0x00, 0x00, 0x00, 0x00}},
      {{0x7E, 0x7F, 0xFF, 0xFE}, {0x00, 0x00, 0x00, 0x00}}}},
    {"events from slot 100 wrap from location 255 to the lowest ring location",
     [](DriveOptions& o) {
         o.historyStart = 100;
         o.historyEvents = NumberedEvents(70);
     },
     {{{0x7E, 0x7F, 0x00, 0x01}, {0x00, 0xBC, 0x55, 0xE9}},
      {{0x7E, 0x7F, 0xBC, 0xBD}, {0x00, 0xE1, 0x00, 0xE1}},
      {{0x7E, 0x7F, 0xFF, 0xFE}, {0x00, 0xE1, 0x43, 0xA2}},
      {{0x7E, 0x7F, 0x58, 0x59}, {0x00, 0xE1, 0x44, 0xA5}},
      {{0x7E, 0x7F, 0x59, 0x58}, {0x00, 0xE1, 0x45, 0xA4}},
      {{0x7E, 0x7F, 0x5A, 0x5B}, {0x00, 0x00, 0x00, 0x00}},
      {{0x7E, 0x7F, 0xBB, 0xBA}, {0x00, 0x00, 0x00, 0x00}}}},
    {"an overflowed ring of 64 keeps the newest events and names the oldest one kept",
     [](DriveOptions& o) {
         o.variant = qvtsim::DriveVariant::Qvt5;
         o.historyLength = 64;
         o.historyEvents = NumberedEvents(70);
     },
     {{{0x7E, 0x7F, 0x00, 0x01}, {0x00, 0xC6, 0x55, 0x93}},
      {{0x7E, 0x7F, 0x01, 0x00}, {0x00, 0xC6, 0xAA, 0x6C}},
      {{0x7E, 0x7F, 0xC6, 0xC7}, {0x00, 0xE1, 0x06, 0xE7}},
      {{0x7E, 0x7F, 0xFF, 0xFE}, {0x00, 0xE1, 0x3F, 0xDE}},
      {{0x7E, 0x7F, 0xC0, 0xC1}, {0x00, 0xE1, 0x40, 0xA1}},
      {{0x7E, 0x7F, 0xC5, 0xC4}, {0x00, 0xE1, 0x45, 0xA4}}}},
    {"a damaged first header leaves the second",
     [](DriveOptions& o) {
         o.historyHeaders = HistoryHeaders::FirstDamaged;
         o.historyStart = 7;
     },
     {{{0x7E, 0x7F, 0x00, 0x01}, {0x00, 0xFF, 0xFF, 0x00}},
      {{0x7E, 0x7F, 0x01, 0x00}, {0x00, 0x5F, 0xAA, 0xF5}}}},
    {"erased headers",
     [](DriveOptions& o) { o.historyHeaders = HistoryHeaders::BothErased; },
     {{{0x7E, 0x7F, 0x00, 0x01}, {0x00, 0xFF, 0xFF, 0x00}},
      {{0x7E, 0x7F, 0x01, 0x00}, {0x00, 0xFF, 0xFF, 0x00}}}},
};

TEST(HistoryRing, HeadersAndSlotsInPermanentMemory) {
    for (const RingCase& c : kRings) {
        SCOPED_TRACE(c.name);
        DriveOptions options;
        c.configure(options);
        ASSERT_EQ(options.Validate(), "");
        DriveModel drive(options);
        simtest::ExpectExchanges(drive, c.exchanges);
    }
}

TEST(HistoryRing, SeededHistoryIsReproducibleAndUsesRecordedCodes) {
    const auto first = qvtsim::SeededHistory(7, 200);
    const auto again = qvtsim::SeededHistory(7, 200);
    const auto other = qvtsim::SeededHistory(8, 200);
    ASSERT_EQ(first.size(), 200u);
    bool differs = false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].code, again[i].code);
        EXPECT_EQ(first[i].data, again[i].data);
        differs = differs || first[i].code != other[i].code || first[i].data != other[i].data;
        const std::uint8_t recorded[] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xEC, 0xED,
                                         0xEE, 0xC4, 0x8A, 0x01, 0xBF, 0xC0, 0x05};
        EXPECT_NE(std::find(std::begin(recorded), std::end(recorded), first[i].code), std::end(recorded));
    }
    EXPECT_TRUE(differs);
}

} // namespace
