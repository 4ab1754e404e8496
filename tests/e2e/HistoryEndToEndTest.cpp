// The history downloaded from the virtual drive's ring, for both ring lengths, including a ring that has
// wrapped. A record is 32 bytes: byte 0 the code's number, bytes 2 and 3 its mask (low byte first), byte 6
// the slot's data byte; an empty slot gives a record of zeros.
#include "DriveFixture.h"

#include <cstdio>

namespace {

using e2e::DriveOnLine;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;

struct Event {
    std::uint8_t code;
    std::uint8_t data;
};

// number and mask of the codes used here
struct Meaning {
    std::uint8_t code;
    std::uint8_t number;
    std::uint16_t mask;
};
constexpr Meaning kMeanings[] = {
    {0xE3, 3, 0x0004}, {0x01, 12, 0x0800}, {0xC4, 10, 0x0200},
    {0xE1, 1, 0x0001}, {0x8A, 11, 0x0400}, {0xEE, 9, 0x0100},
};

std::vector<unsigned char> Record(Event event) {
    std::vector<unsigned char> record(QvtProtocol::kHistoryRecordSize, 0);
    for (const Meaning& meaning : kMeanings) {
        if (meaning.code != event.code) continue;
        record[0] = meaning.number;
        record[2] = static_cast<unsigned char>(meaning.mask & 0xFF);
        record[3] = static_cast<unsigned char>(meaning.mask >> 8);
    }
    record[6] = event.data;
    return record;
}

std::string EventList(const std::vector<Event>& events) {
    std::string list;
    for (const Event& event : events) {
        char item[8];
        std::snprintf(item, sizeof item, "%02X:%02X", event.code, event.data);
        if (!list.empty()) list += ',';
        list += item;
    }
    return list;
}

class History : public DriveOnLine {
protected:
    // Reads the history size, as a host does before the history, then downloads and checks every record:
    // the expected events from the oldest, the rest of the ring empty, nothing past the ring.
    void ExpectHistory(int ringLength, const std::vector<Event>& recordsFromOldest) {
        const auto size = Read(65004);
        ASSERT_EQ(size.outcome, kSuccess);
        const auto count = Read(65011);
        ASSERT_EQ(count.outcome, kSuccess);
        ASSERT_EQ(count.value, ringLength);

        std::vector<unsigned char> history;
        ASSERT_EQ(DownloadHistory(history), kSuccess);
        ASSERT_EQ(history.size(), QvtProtocol::kHistorySize + 1);
        EXPECT_EQ(history.back(), 0xAA) << "the slice's end mark";
        for (std::size_t i = 0; i < QvtProtocol::kHistoryRecordCount; ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const auto begin =
                history.begin() + static_cast<std::ptrdiff_t>(i * QvtProtocol::kHistoryRecordSize);
            const std::vector<unsigned char> actual(begin, begin + QvtProtocol::kHistoryRecordSize);
            const auto expected =
                i < recordsFromOldest.size() ? Record(recordsFromOldest[i]) : Record({0x00, 0x00});
            ASSERT_EQ(actual, expected);
        }
    }
};

TEST_F(History, ShortRingOf64RecordsStartingNearItsTop) {
    const std::vector<Event> events = {{0xE3, 0x2C}, {0x01, 0x00}, {0xC4, 0x05},
                                       {0xE1, 0x10}, {0x8A, 0x7F}, {0xEE, 0x01}};
    StartDrive({"--variant", "5", "--history", "64", "--history-start", "60", "--history-events",
                EventList(events)});
    ExpectHistory(64, events);
}

TEST_F(History, LongRingOf168RecordsThatHasWrappedKeepsTheNewest) {
    // 170 events in a ring of 168 from slot 100: the two oldest are overwritten.
    const std::uint8_t codes[] = {0xE3, 0x01, 0xC4, 0xEE};
    std::vector<Event> events;
    for (int i = 0; i < 170; ++i)
        events.push_back({codes[i % 4], static_cast<std::uint8_t>(i)});
    StartDrive({"--variant", "9", "--history", "168", "--history-start", "100", "--history-events",
                EventList(events)});
    ExpectHistory(168, std::vector<Event>(events.begin() + 2, events.end()));
}

TEST_F(History, ADamagedFirstHeaderFallsBackToTheSecondAndErasedHeadersAreRefused) {
    const std::vector<Event> events = {{0xE1, 0x01}, {0xEE, 0x02}};
    StartDrive(
        {"--variant", "9", "--history-headers", "first-damaged", "--history-events", EventList(events)});
    ExpectHistory(168, events);
    StopDrive();

    StartDrive({"--variant", "9", "--history-headers", "erased", "--history-events", EventList(events)});
    ASSERT_EQ(Read(65004).outcome, kSuccess);
    std::vector<unsigned char> history;
    EXPECT_EQ(DownloadHistory(history), QvtProtocol::kOutcomeRefused);
}

} // namespace
