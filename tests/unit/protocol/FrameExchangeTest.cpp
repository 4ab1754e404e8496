// One exchange: request out, reply in, check byte, repeats on busy and repeat replies, and the
// classification of the reply's code byte.
#include "ScriptedEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace protocoltest {
namespace {

using testsupport::DamagedFrame;

class FrameExchange : public ScriptedEngine {
protected:
    void SetRequest(std::uint8_t command, std::uint8_t low, std::uint8_t high) {
        const Bytes frame = Frame(command, low, high);
        std::copy(frame.begin(), frame.end(), engine.Request);
    }
    Bytes ReplyBytes() const { return Bytes(engine.Reply, engine.Reply + 4); }
};

struct CodeCase {
    const char* name;
    std::uint8_t command;
    std::uint8_t code;
    int outcome;
    std::uint32_t status;
};

TEST_F(FrameExchange, ClassifiesEveryKindOfCodeByte) {
    const CodeCase cases[] = {
        {"accepted", 0x05, 0x00, 0, 0},
        {"0x40 refuses other commands", 0x05, 0x40, 1, 0},
        {"0x40 accepts command 0xF1", 0xF1, 0x40, 0, 0},
        {"0x43 refuses other commands", 0x71, 0x43, 1, 0},
        {"0x43 accepts command 0xF1", 0xF1, 0x43, 0, 0},
        {"0x46 refused", 0x05, 0x46, 1, 0},
        {"0x46 refused for command 0xF1 too", 0xF1, 0x46, 1, 0},
        {"0x4A refused", 0x05, 0x4A, 1, 0},
        {"condition 0xE1", 0x05, 0xE1, 0, 0x00000001},
        {"condition 0xE2", 0x05, 0xE2, 0, 0x00000002},
        {"condition 0xE3", 0x05, 0xE3, 0, 0x00000004},
        {"condition 0xE4", 0x05, 0xE4, 0, 0x00000008},
        {"condition 0xE5", 0x05, 0xE5, 0, 0x00000010},
        {"condition 0xE6", 0x05, 0xE6, 0, 0x00000020},
        {"condition 0xEC", 0x05, 0xEC, 0, 0x00000040},
        {"condition 0xED", 0x05, 0xED, 0, 0x00000080},
        {"condition 0xEE", 0x05, 0xEE, 0, 0x00000100},
        {"unlisted 0xE7", 0x05, 0xE7, 0, 0x00008000},
        {"unlisted 0xEB", 0x05, 0xEB, 0, 0x00008000},
        {"unlisted 0x05", 0x05, 0x05, 0, 0x00008000},
        {"unlisted 0x01", 0x05, 0x01, 0, 0x00008000},
        {"unlisted 0x42", 0x05, 0x42, 0, 0x00008000},
        {"unlisted 0xFF", 0x05, 0xFF, 0, 0x00008000},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        engine.StatusWord = 0xFFFFFFFF;
        SetRequest(c.command, 0x00, 0x00);
        service.QueueReply(c.code, 0x34, 0x12);

        EXPECT_EQ(engine.Transact(), c.outcome);
        EXPECT_EQ(engine.StatusWord, c.status);
        // Data of a condition reply stays available.
        EXPECT_EQ(ReplyBytes(), Frame(c.code, 0x34, 0x12));
        EXPECT_EQ(log, (CallLog{PutCall(Frame(c.command, 0, 0)), GetCall(4, kTestTimeout)}));
    }
}

TEST_F(FrameExchange, SendsTheRequestAsItStandsAndWaitsWithTheReplyTimeout) {
    // Register 5 with no data: the check byte equals the command byte.
    service.QueueReply(Word(0, 0));
    EXPECT_EQ(engine.ReadRegister(5), 0);
    engine.SetTimeout(65535);
    SetRequest(0x85, 0x34, 0x12);
    EXPECT_EQ(engine.Transact(), 111);
    EXPECT_EQ(log, (CallLog{PutCall({0x05, 0x00, 0x00, 0x05}), GetCall(4, kTestTimeout),
                            PutCall({0x85, 0x34, 0x12, 0xA3}), GetCall(4, 65535)}));
}

struct FailureCase {
    const char* name;
    std::vector<Bytes> replies;
    int outcome;
    int requestsSent;
};

TEST_F(FrameExchange, EndsAtTheFirstMissingOrDamagedReply) {
    const FailureCase cases[] = {
        {"no reply", {kTimeout}, 111, 1},
        {"bad check byte", {DamagedFrame(0x00, 0x34, 0x12)}, 3, 1},
        {"damaged busy reply is not repeated", {DamagedFrame(0x41, 0, 0)}, 3, 1},
        {"damaged repeat reply is not repeated", {DamagedFrame(0x47, 0, 0)}, 3, 1},
        {"busy, then no reply", {Frame(0x41, 0, 0), kTimeout}, 111, 2},
        {"busy, then a damaged reply", {Frame(0x41, 0, 0), DamagedFrame(0x00, 1, 2)}, 3, 2},
        {"repeat, then no reply", {Frame(0x47, 0, 0), kTimeout}, 111, 2},
        {"repeat, then a damaged reply", {Frame(0x47, 0, 0), DamagedFrame(0x00, 1, 2)}, 3, 2},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        engine.StatusWord = 0xFFFFFFFF;
        Queue(service, c.replies);
        Queue(service, {Word(0x77, 0x77)}); // must stay on the line

        EXPECT_EQ(engine.ReadRegister(0x10), c.outcome);
        EXPECT_EQ(engine.StatusWord, 0u);
        CallLog expected;
        for (int i = 0; i < c.requestsSent; ++i) {
            expected.push_back(PutCall({0x10, 0x00, 0x00, 0x10}));
            expected.push_back(GetCall(4, kTestTimeout));
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(service.PendingReplies(), 1u);
        service.ClearScript();
    }
}

TEST_F(FrameExchange, DamagedReplyStaysInReply) {
    service.QueueReply(DamagedFrame(0x00, 0xAB, 0xCD));
    EXPECT_EQ(engine.ReadRegister(1), 3);
    EXPECT_EQ(ReplyBytes(), DamagedFrame(0x00, 0xAB, 0xCD));
}

struct RepeatCase {
    const char* name;
    std::vector<Bytes> replies;
    int outcome;
    std::uint32_t status;
    Bytes finalReply;
};

TEST_F(FrameExchange, RepeatsTheSameRequestWhileTheDriveAsksForIt) {
    const RepeatCase cases[] = {
        {"busy once", {Frame(0x41, 0, 0), Word(0x34, 0x12)}, 0, 0, Word(0x34, 0x12)},
        {"busy three times, then a condition",
         {Frame(0x41, 0, 0), Frame(0x41, 9, 9), Frame(0x41, 0, 0), Frame(0xE2, 0x01, 0x02)},
         0,
         0x2,
         Frame(0xE2, 0x01, 0x02)},
        {"busy, then refused", {Frame(0x41, 0, 0), Frame(0x46, 0, 0)}, 1, 0, Frame(0x46, 0, 0)},
        // The reply to the repeated request is received and classified; the repeat reply itself is not.
        {"repeat once", {Frame(0x47, 0, 0), Word(0x34, 0x12)}, 0, 0, Word(0x34, 0x12)},
        {"repeat, then refused", {Frame(0x47, 0, 0), Frame(0x4A, 0, 0)}, 1, 0, Frame(0x4A, 0, 0)},
        {"repeat, then busy, then accepted",
         {Frame(0x47, 0, 0), Frame(0x41, 0, 0), Frame(0xEE, 0x10, 0x20)},
         0,
         0x100,
         Frame(0xEE, 0x10, 0x20)},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Queue(service, c.replies);

        SetRequest(0x85, 0x34, 0x12);
        EXPECT_EQ(engine.Transact(), c.outcome);
        EXPECT_EQ(engine.StatusWord, c.status);
        EXPECT_EQ(ReplyBytes(), c.finalReply);
        CallLog expected;
        for (std::size_t i = 0; i < c.replies.size(); ++i) {
            expected.push_back(PutCall({0x85, 0x34, 0x12, 0xA3}));
            expected.push_back(GetCall(4, kTestTimeout));
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(service.PendingReplies(), 0u);
    }
}

TEST_F(FrameExchange, RepeatReplyLeavesNothingBehindForTheNextExchange) {
    // 1000 is answered only after a repeat; 1001's reply must then be 1001's own.
    Queue(service, {Frame(0x47, 0, 0), Word(0x11, 0x22), Word(0x33, 0x44)});
    SData first;
    SData second;
    ASSERT_EQ(engine.ReadParameter(1000, 0, &first), 0);
    ASSERT_EQ(engine.ReadParameter(1001, 0, &second), 0);
    double value = 0;
    first.GetData(value);
    EXPECT_EQ(value, 0x2211);
    second.GetData(value);
    EXPECT_EQ(value, 0x4433);
    EXPECT_EQ(log, (CallLog{ResetCall(), PutCall({0x00, 0, 0, 0x00}), GetCall(4, kTestTimeout),
                            PutCall({0x00, 0, 0, 0x00}), GetCall(4, kTestTimeout), ResetCall(),
                            PutCall({0x01, 0, 0, 0x01}), GetCall(4, kTestTimeout)}));
}

struct BoundCase {
    const char* name;
    std::uint8_t askingCode;
    int askingReplies;
    int outcome;
};

TEST_F(FrameExchange, BoundsTheRepeats) {
    const int bound = QvtProtocol::kMaxRepeats;
    const BoundCase cases[] = {
        {"busy up to the bound, then accepted", 0x41, bound, 0},
        {"busy beyond the bound", 0x41, bound + 1, 111},
        {"repeat up to the bound, then accepted", 0x47, bound, 0},
        {"repeat beyond the bound", 0x47, bound + 1, 111},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        for (int i = 0; i < c.askingReplies; ++i)
            service.QueueReply(c.askingCode, 0, 0);
        service.QueueReply(Word(0x34, 0x12));

        SetRequest(0x05, 0, 0);
        EXPECT_EQ(engine.Transact(), c.outcome);
        const int sent = std::min(c.askingReplies + 1, bound + 1);
        ASSERT_EQ(log.size(), static_cast<std::size_t>(2 * sent));
        for (int i = 0; i < sent; ++i) {
            EXPECT_EQ(log[2 * i], PutCall({0x05, 0, 0, 0x05}));
            EXPECT_EQ(log[2 * i + 1], GetCall(4, kTestTimeout));
        }
        // Beyond the bound the drive's later replies are not waited for.
        EXPECT_EQ(service.PendingReplies(), c.outcome == 0 ? 0u : 1u);
        service.ClearScript();
    }
}

// With a port service that tells frames apart, every reply is received as a frame; a frame whose check
// byte is wrong is handed back so that the service drains the rest of it, and bytes the service could make
// no frame of are a check error without a second look.
TEST_F(FrameExchange, ReceivesFramesAndHandsBackTheBadOnes) {
    using testsupport::GetFrameCall;
    using testsupport::RejectFrameCall;
    service.SetOffersFrames(true);
    const struct {
        const char* name;
        void (*script)(testsupport::ScriptedPortService&);
        int outcome;
        CallLog calls;
    } cases[] = {
        {"a good frame",
         [](auto& s) { s.QueueReply(Word(0x34, 0x12)); },
         0,
         {PutCall({0x05, 0, 0, 0x05}), GetFrameCall(4, kTestTimeout)}},
        {"a bad check byte",
         [](auto& s) { s.QueueReply(DamagedFrame(0x00, 0x34, 0x12)); },
         3,
         {PutCall({0x05, 0, 0, 0x05}), GetFrameCall(4, kTestTimeout), RejectFrameCall()}},
        {"a busy reply with a bad check byte is not repeated",
         [](auto& s) { s.QueueReply(DamagedFrame(0x41, 0, 0)); },
         3,
         {PutCall({0x05, 0, 0, 0x05}), GetFrameCall(4, kTestTimeout), RejectFrameCall()}},
        {"garbled bytes",
         [](auto& s) { s.QueueGarbled(Word(0x34, 0x12)); },
         3,
         {PutCall({0x05, 0, 0, 0x05}), GetFrameCall(4, kTestTimeout)}},
        {"no frame",
         [](auto& s) { s.QueueTimeout(); },
         111,
         {PutCall({0x05, 0, 0, 0x05}), GetFrameCall(4, kTestTimeout)}},
        {"busy, then a good frame",
         [](auto& s) {
             s.QueueReply(0x41, 0, 0);
             s.QueueReply(Word(0x34, 0x12));
         },
         0,
         {PutCall({0x05, 0, 0, 0x05}), GetFrameCall(4, kTestTimeout), PutCall({0x05, 0, 0, 0x05}),
          GetFrameCall(4, kTestTimeout)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.script(service);
        SetRequest(0x05, 0, 0);
        EXPECT_EQ(engine.Transact(), c.outcome);
        EXPECT_EQ(log, c.calls);
        service.ClearScript();
    }
}

// A frame that may be the late reply to an earlier request: a request that only reads is sent once more and
// its next reply taken; a write is never sent twice, since the drive may have carried it out.
TEST_F(FrameExchange, AFrameThatMayAnswerAnEarlierRequestIsNoReplyAndNothingIsSentAgain) {
    using testsupport::GetFrameCall;
    service.SetOffersFrames(true);
    const struct {
        const char* name;
        Bytes request;
    } cases[] = {
        {"a register read", {0x05, 0x00, 0x00, 0x05}},
        {"a location read", {0x7F, 0x10, 0x02, 0x6D}},
        {"an extended location read", {0x7E, 0x7F, 0x20, 0x21}},
        {"a register write", {0x85, 0x34, 0x12, 0xA3}},
        {"an extended register write", {0x7E, 0x85, 0x00, 0xFB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.QueueUnsure(Word(0x11, 0x11));
        service.QueueReply(Word(0x34, 0x12));
        std::copy(c.request.begin(), c.request.end(), engine.Request);
        EXPECT_EQ(engine.Transact(), 111);
        const CallLog expected = {PutCall(c.request), GetFrameCall(4, kTestTimeout)};
        EXPECT_EQ(log, expected);
        service.ClearScript();
    }
}

// An adapter that echoes hands back the request, which is itself a valid frame: it is a reply only where a
// drive's reply can read the same, with a code the drive sends.
TEST_F(FrameExchange, AFrameTheSameAsItsRequestIsAReplyOnlyWhereTheDriveSendsOneLikeIt) {
    using testsupport::GetFrameCall;
    using testsupport::RejectFrameCall;
    service.SetOffersFrames(true);
    const struct {
        const char* name;
        Bytes request;
        int outcome;
        bool handedBack;
    } cases[] = {
        {"a register read", {0x05, 0x00, 0x00, 0x05}, 111, true},
        {"a register write", {0x81, 0x34, 0x12, 0xA7}, 111, true},
        {"a location read", {0x7F, 0x10, 0x02, 0x6D}, 111, true},
        {"register 0 holding 0", {0x00, 0x00, 0x00, 0x00}, 0, false},
        {"a refusal of register 70", {0x46, 0x00, 0x00, 0x46}, 1, false},
        {"a write answered with condition 0xE1", {0xE1, 0x34, 0x12, 0xC7}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.QueueReply(c.request);
        std::copy(c.request.begin(), c.request.end(), engine.Request);
        EXPECT_EQ(engine.Transact(), c.outcome);
        CallLog expected = {PutCall(c.request), GetFrameCall(4, kTestTimeout)};
        if (c.handedBack) expected.push_back(RejectFrameCall());
        EXPECT_EQ(log, expected);
        service.ClearScript();
    }
}

// A drive that answers busy only just before each timeout: the repeats stop once a few timeouts have
// passed, long before the count bound would stop them.
TEST_F(FrameExchange, BoundsTheRepeatsInTimeAsWell) {
    class SlowBusyDrive : public testsupport::ScriptedPortService {
    public:
        using ScriptedPortService::ScriptedPortService;
        HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout) * 3 / 4);
            ++gets;
            const Bytes busy = Frame(0x41, 0, 0);
            std::copy(busy.begin(), busy.end(), buffer);
            return count == 4 ? S_OK : E_FAIL;
        }
        int gets = 0;
    };
    SlowBusyDrive slow("slow");
    testsupport::ScriptedPortFactory slowFactory;
    slowFactory.Offer(slow);
    testsupport::ScopedPortServiceRegistration slowRegistration(&slowFactory);
    CComPort slowPort;
    ASSERT_EQ(slowPort.open("COM:1,9600,E,8,1"), 1);
    QvtProtocol slowEngine;
    slowEngine.ComPort = &slowPort;
    slowEngine.SetTimeout(40);
    slowEngine.Request[0] = slowEngine.Request[3] = 0x05;
    EXPECT_EQ(slowEngine.Transact(), 111);
    // The first exchange, then repeats that start within three timeouts of the first busy reply.
    EXPECT_GE(slow.gets, 4);
    EXPECT_LE(slow.gets, 1 + 1 + QvtProtocol::kRepeatTimeouts * 4 / 3 + 1);
}

TEST(FrameExchangeEngine, StartsWithItsNameAndEverythingElseClear) {
    QvtProtocol engine;
    EXPECT_STREQ(engine.Name, "Qvt");
    EXPECT_EQ(engine.StatusWord, 0u);
    EXPECT_EQ(engine.ExtendedWrite, 0);
    EXPECT_EQ(engine.ComPort, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(engine.History), std::end(engine.History),
                            [](unsigned char b) { return b == 0; }));
}

TEST(FrameExchangeEngine, WithoutAPortNothingArrives) {
    QvtProtocol engine;
    SData value(static_cast<unsigned short>(7));
    EXPECT_EQ(engine.Transact(), 111);
    EXPECT_EQ(engine.ReadParameter(1000, 0, &value), 111);
    EXPECT_EQ(engine.WriteParameter(1000, 0, &value), 111);
}

TEST(FrameExchangeEngine, KeepsTheLowEightBitsOfTheAddress) {
    const struct {
        int set;
        short got;
    } cases[] = {{300, 44}, {0, 0}, {255, 255}, {256, 0}, {-1, 255}, {0x12345678, 0x78}};
    QvtProtocol engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        short address = -7;
        EXPECT_EQ(engine.SetAddress(c.set), 0);
        EXPECT_EQ(engine.GetAddress(&address), 0);
        EXPECT_EQ(address, c.got);
    }
    EXPECT_EQ(engine.GetAddress(nullptr), 1);
}

// Reads whose requests do not depend on the replies before them go out as a run: every receive of the run
// but its last tells the port that another read follows at once, so that the listen behind a paced reply
// may run beside that read. Nothing else changes on the line.
TEST_F(FrameExchange, ReadsThatDoNotDependOnTheReplyBeforeThemGoOutAsARun) {
    using testsupport::GetFrameCall;
    using testsupport::GetFrameInRunCall;
    service.SetOffersFrames(true);
    service.SetOffersReadRuns(true);
    const auto exchange = [](const Bytes& request, bool inRun) {
        return CallLog{PutCall(request),
                       inRun ? GetFrameInRunCall(4, kTestTimeout) : GetFrameCall(4, kTestTimeout)};
    };
    const auto join = [](CallLog a, const CallLog& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    // A double word's halves: the high half's read is sent whatever the low half held.
    Queue(service, {Word(0x78, 0x56), Word(0x34, 0x12)});
    SData value;
    ASSERT_EQ(engine.ReadParameter(3150, 0, &value), 0);
    EXPECT_EQ(log,
              join(join({ResetCall()}, exchange(Frame(31, 0, 0), true)), exchange(Frame(111, 0, 0), false)));

    // The history: the header's read decides the slots, so it ends before them; the last slot ends the run.
    log.clear();
    QvtProtocol::HistoryCount = 64;
    service.QueueReply(Word(192, 0x55));
    CallLog expected = join({ResetCall()}, exchange(Frame(0x7E, 0x7F, 0x00), false));
    for (int slot = 192; slot <= 255; ++slot) {
        service.QueueReply(Word(0x00, 0x01));
        expected = join(expected, exchange(Frame(0x7E, 0x7F, static_cast<std::uint8_t>(slot)), slot < 255));
    }
    Bytes outgoing(5, 0);
    Bytes incoming(33, 0);
    std::int32_t length = 33;
    ASSERT_EQ(engine.ExchangePacket(0, outgoing.data(), 5, incoming.data(), &length), 0);
    EXPECT_EQ(log, expected);

    // A run whose next receive finds the frame before it garbled fails there, and sends nothing more.
    log.clear();
    service.QueueReply(Word(0x78, 0x56));
    service.QueueGarbled(Word(0x34, 0x12));
    EXPECT_EQ(engine.ReadParameter(3150, 0, &value), 3);
    EXPECT_EQ(log,
              join(join({ResetCall()}, exchange(Frame(31, 0, 0), true)), exchange(Frame(111, 0, 0), false)));
}

} // namespace
} // namespace protocoltest
