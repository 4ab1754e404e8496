// The history transfer: the refresh from the drive's ring of slots, the records it builds, and the slices
// handed to the host.
#include "ScriptedEngine.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace protocoltest {
namespace {

using testsupport::DamagedFrame;

Bytes Ext(std::uint8_t location) {
    return Frame(0x7E, 0x7F, location);
}

// The host's outgoing buffer: byte 0 and everything after the offset are not looked at.
Bytes Outgoing(std::int32_t offset) {
    const auto bits = static_cast<std::uint32_t>(offset);
    return {0xEE,
            static_cast<std::uint8_t>(bits),
            static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 24),
            0xEE,
            0xEE};
}

constexpr std::uint8_t kCanary = 0x77;

class HistoryTransfer : public ScriptedEngine {
protected:
    // Asks for the slice at offset into a buffer of exactly length bytes.
    int Fetch(std::int32_t offset, Bytes& incoming) {
        Bytes outgoing = Outgoing(offset);
        std::int32_t length = static_cast<std::int32_t>(incoming.size());
        const int outcome = engine.ExchangePacket(-1, outgoing.data(), 0, incoming.data(), &length);
        EXPECT_EQ(length, static_cast<std::int32_t>(incoming.size())) << "the length is not to change";
        return outcome;
    }

    Bytes Record(std::size_t index) const {
        const unsigned char* record = engine.History + index * 32;
        return Bytes(record, record + 32);
    }

    bool HistoryZeroFrom(std::size_t record) const {
        return std::all_of(engine.History + record * 32, std::end(engine.History),
                           [](unsigned char b) { return b == 0; });
    }

    void SpoilHistory() { std::memset(engine.History, 0x5A, sizeof engine.History); }
};

struct RingCase {
    const char* name;
    std::int32_t count;
    Bytes header0;
    std::optional<Bytes> header1;
    std::vector<int> slots; // the order the slots are read in
};

std::vector<int> Span(int first, int last) {
    std::vector<int> slots;
    for (int slot = first; slot <= last; ++slot)
        slots.push_back(slot);
    return slots;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(HistoryTransfer, ReadsTheRingFromTheStartSlotAndWraps) {
    const RingCase cases[] = {
        {"64 records from 250", 64, Word(250, 0x55), std::nullopt, Join(Span(250, 255), Span(192, 249))},
        {"168 records from 200", 168, Word(200, 0x55), std::nullopt, Join(Span(200, 255), Span(88, 199))},
        {"64 records from the ring's first slot", 64, Word(192, 0x55), std::nullopt, Span(192, 255)},
        {"64 records from 255", 64, Word(255, 0x55), std::nullopt, Join({255}, Span(192, 254))},
        {"start below the ring: upward, no wrap", 64, Word(10, 0x55), std::nullopt, Span(10, 73)},
        {"second header when the first is not valid", 64, Word(250, 0x54), Word(200, 0xAA),
         Join(Span(200, 255), Span(192, 199))},
        {"first header needs 0x55, not 0xAA", 64, Word(250, 0xAA), Word(193, 0xAA),
         Join(Span(193, 255), {192})},
        {"no records known yet", 0, Word(250, 0x55), std::nullopt, {}},
        {"an impossible count stops at the buffer", 500, Word(88, 0x55), std::nullopt, Span(88, 255)},
        {"a negative count reads nothing", -3, Word(88, 0x55), std::nullopt, {}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.ClearScript();
        SpoilHistory();
        QvtProtocol::HistoryCount = c.count;
        std::vector<Bytes> requests{{0x7E, 0x7F, 0x00, 0x01}};
        service.QueueReply(c.header0);
        if (c.header1) {
            requests.push_back({0x7E, 0x7F, 0x01, 0x00});
            service.QueueReply(*c.header1);
        }
        // Each slot answers empty, with its position in the reading order as its high byte.
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            requests.push_back(Ext(static_cast<std::uint8_t>(c.slots[i])));
            service.QueueReply(Word(0x00, static_cast<std::uint8_t>(i + 1)));
        }
        Bytes incoming(33, kCanary);

        EXPECT_EQ(Fetch(0, incoming), 0);
        EXPECT_EQ(log, OperationLog(requests));
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            Bytes expected(32, 0);
            expected[6] = static_cast<std::uint8_t>(i + 1);
            ASSERT_EQ(Record(i), expected) << "record " << i;
        }
        EXPECT_TRUE(HistoryZeroFrom(c.slots.size()));
        Bytes slice(32, 0);
        if (!c.slots.empty()) slice[6] = 1;
        slice.push_back(0xAA);
        EXPECT_EQ(incoming, slice);
    }
}

struct RecordCase {
    std::uint8_t code;
    std::uint8_t high;
    Bytes head; // the first 7 bytes of the record; the other 25 are 0
};

TEST_F(HistoryTransfer, BuildsEachRecordFromItsSlot) {
    const RecordCase cases[] = {
        {0xE1, 0x00, {1, 0, 0x01, 0x00, 0, 0, 0x00}},    {0xE2, 0x10, {2, 0, 0x02, 0x00, 0, 0, 0x10}},
        {0xE3, 0x2C, {3, 0, 0x04, 0x00, 0, 0, 0x2C}},    {0xE4, 0x01, {4, 0, 0x08, 0x00, 0, 0, 0x01}},
        {0xE5, 0x02, {5, 0, 0x10, 0x00, 0, 0, 0x02}},    {0xE6, 0x03, {6, 0, 0x20, 0x00, 0, 0, 0x03}},
        {0xEC, 0x04, {7, 0, 0x40, 0x00, 0, 0, 0x04}},    {0xED, 0x05, {8, 0, 0x80, 0x00, 0, 0, 0x05}},
        {0xEE, 0x06, {9, 0, 0x00, 0x01, 0, 0, 0x06}},    {0xC4, 0x07, {10, 0, 0x00, 0x02, 0, 0, 0x07}},
        {0x8A, 0x08, {11, 0, 0x00, 0x04, 0, 0, 0x08}},   {0x01, 0x09, {12, 0, 0x00, 0x08, 0, 0, 0x09}},
        {0xBF, 0x0A, {13, 0, 0x00, 0x10, 0, 0, 0x0A}},   {0xC0, 0x0B, {14, 0, 0x00, 0x20, 0, 0, 0x0B}},
        {0x05, 0x0C, {5, 0, 0x00, 0x80, 0, 0, 0x0C}},    {0xE7, 0x0D, {0xE7, 0, 0x00, 0x80, 0, 0, 0x0D}},
        {0xFF, 0xFF, {0xFF, 0, 0x00, 0x80, 0, 0, 0xFF}}, {0x00, 0x99, {0, 0, 0x00, 0x00, 0, 0, 0x99}},
    };
    QvtProtocol::HistoryCount = 64;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot code 0x" << std::hex << int{c.code});
        service.ClearScript();
        service.QueueReply(Word(192, 0x55));
        service.QueueReply(Word(c.code, c.high));
        for (int i = 1; i < 64; ++i)
            service.QueueReply(Word(0, 0));
        Bytes incoming(65);

        ASSERT_EQ(Fetch(0, incoming), 0);
        Bytes expected = c.head;
        expected.resize(32, 0);
        EXPECT_EQ(Record(0), expected);
        EXPECT_EQ(Bytes(incoming.begin(), incoming.begin() + 32), expected);
        EXPECT_TRUE(HistoryZeroFrom(1));
    }
}

TEST_F(HistoryTransfer, SlotRepliesAreClassifiedLikeAnyOther) {
    QvtProtocol::HistoryCount = 64;
    service.QueueReply(Word(192, 0x55));
    for (int i = 0; i < 63; ++i)
        service.QueueReply(Word(0, 0));
    // A condition in the last reply does not stop the transfer; it shows in the status word.
    service.QueueReply(Frame(0xE4, 0xE1, 0x00));
    Bytes incoming(1);
    EXPECT_EQ(Fetch(0, incoming), 0);
    EXPECT_EQ(engine.StatusWord, 0x8u);
    EXPECT_EQ(Record(63)[0], 1);
}

struct RefreshFailureCase {
    const char* name;
    std::vector<Bytes> replies;
    int outcome;
    std::size_t recordsFilled;
};

TEST_F(HistoryTransfer, FailedRefreshKeepsWhatItReadAndTouchesNoBuffer) {
    auto slots = [](int good, Bytes last) {
        std::vector<Bytes> replies{Word(192, 0x55)};
        for (int i = 0; i < good; ++i)
            replies.push_back(Word(0xE1, static_cast<std::uint8_t>(i + 1)));
        replies.push_back(std::move(last));
        return replies;
    };
    const RefreshFailureCase cases[] = {
        {"first header times out", {kTimeout}, 111, 0},
        {"first header damaged", {DamagedFrame(0, 192, 0x55)}, 3, 0},
        {"second header times out", {Word(192, 0x00), kTimeout}, 111, 0},
        {"neither header valid", {Word(192, 0x00), Word(192, 0x55)}, 1, 0},
        {"first header refused", {Frame(0x46, 192, 0x55)}, 1, 0},
        {"fourth slot times out", slots(3, kTimeout), 111, 3},
        {"first slot refused", slots(0, Frame(0x4A, 0xE1, 0)), 1, 0},
        {"tenth slot damaged", slots(9, DamagedFrame(0, 0xE1, 0)), 3, 9},
    };
    QvtProtocol::HistoryCount = 64;
    for (const RefreshFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearScript();
        Queue(service, c.replies);
        SpoilHistory();
        Bytes incoming(40, kCanary);

        EXPECT_EQ(Fetch(0, incoming), c.outcome);
        EXPECT_EQ(incoming, Bytes(40, kCanary));
        for (std::size_t i = 0; i < c.recordsFilled; ++i) {
            Bytes expected(32, 0);
            expected[0] = 1;
            expected[2] = 0x01;
            expected[6] = static_cast<std::uint8_t>(i + 1);
            EXPECT_EQ(Record(i), expected) << "record " << i;
        }
        EXPECT_TRUE(HistoryZeroFrom(c.recordsFilled));
        EXPECT_EQ(service.PendingReplies(), 0u);
    }
}

struct SliceCase {
    const char* name;
    std::int32_t offset;
    std::size_t length;
};

TEST_F(HistoryTransfer, HandsOutSlicesWithoutTheLine) {
    for (std::size_t i = 0; i < sizeof engine.History; ++i)
        engine.History[i] = static_cast<unsigned char>(i * 7);
    const SliceCase cases[] = {
        {"record 1 whole", 32, 33},   {"the end mark alone", 100, 1}, {"the last byte", 5375, 2},
        {"at the very end", 5376, 1}, {"a record's tail", 40, 10},    {"from byte 256", 256, 3},
    };
    for (const SliceCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Bytes incoming(c.length, kCanary);

        EXPECT_EQ(Fetch(c.offset, incoming), 0);
        Bytes expected(engine.History + c.offset, engine.History + c.offset + c.length - 1);
        expected.push_back(0xAA);
        EXPECT_EQ(incoming, expected);
        EXPECT_EQ(log, OperationLog({}));
    }
}

TEST_F(HistoryTransfer, HistoryIsEmptyBeforeTheFirstRefresh) {
    Bytes incoming(33, kCanary);
    EXPECT_EQ(Fetch(32, incoming), 0);
    Bytes expected(32, 0);
    expected.push_back(0xAA);
    EXPECT_EQ(incoming, expected);
}

TEST_F(HistoryTransfer, WholeHistoryInOneSlice) {
    QvtProtocol::HistoryCount = 168;
    service.QueueReply(Word(88, 0x55));
    for (int i = 0; i < 168; ++i)
        service.QueueReply(Word(0xC0, static_cast<std::uint8_t>(i)));
    Bytes incoming(5377, kCanary);

    ASSERT_EQ(Fetch(0, incoming), 0);
    EXPECT_EQ(incoming[167 * 32], 14);
    EXPECT_EQ(incoming[167 * 32 + 3], 0x20);
    EXPECT_EQ(incoming[167 * 32 + 6], 167);
    EXPECT_EQ(Bytes(incoming.begin(), incoming.end() - 1),
              Bytes(std::begin(engine.History), std::end(engine.History)));
    EXPECT_EQ(incoming.back(), 0xAA);
}

struct BoundsCase {
    const char* name;
    std::int32_t offset;
    std::int32_t length;
};

TEST_F(HistoryTransfer, RefusesSlicesOutsideTheHistory) {
    const BoundsCase cases[] = {
        {"offset below 0", -1, 1},
        {"lowest offset", INT_MIN, 1},
        {"one byte past the end", 5376, 2},
        {"far past the end", 5000, 400},
        {"largest length", 1, INT_MAX},
        {"refresh slice too long", 0, 5378},
        {"length 0", 0, 0},
        {"length 0 elsewhere", 32, 0},
        {"negative length", 32, -5},
    };
    QvtProtocol::HistoryCount = 64;
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.ClearScript();
        Bytes incoming(16, kCanary);
        Bytes outgoing = Outgoing(c.offset);
        std::int32_t length = c.length;

        EXPECT_EQ(engine.ExchangePacket(0, outgoing.data(), 5, incoming.data(), &length), 1);
        EXPECT_EQ(incoming, Bytes(16, kCanary));
        EXPECT_EQ(length, c.length);
        // Not even a refresh for offset 0.
        EXPECT_EQ(log, OperationLog({}));
    }
}

TEST_F(HistoryTransfer, RefusesMissingBuffers) {
    Bytes outgoing = Outgoing(32);
    Bytes incoming(4, kCanary);
    std::int32_t length = 4;
    EXPECT_EQ(engine.ExchangePacket(0, nullptr, 5, incoming.data(), &length), 1);
    EXPECT_EQ(engine.ExchangePacket(0, outgoing.data(), 5, nullptr, &length), 1);
    EXPECT_EQ(engine.ExchangePacket(0, outgoing.data(), 5, incoming.data(), nullptr), 1);
    EXPECT_EQ(incoming, Bytes(4, kCanary));
}

} // namespace
} // namespace protocoltest
