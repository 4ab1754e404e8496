// CComPort: what each member asks of the port service, in which order, and what it does with the
// service's references.
#include "port/CComPort.h"

#include "support/ScriptedPortService.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace testsupport;
using Bytes = std::vector<std::uint8_t>;

constexpr char kLine[] = "COM:3,9600,E,8,1";

// Reaches the two fields, which no member sets.
class PortProbe : public CComPort {
public:
    void SetOkFlag(int value) { OkFlag = value; }
    IPortService* HeldService() const { return Service; }
};

// The factory hands out first, then second.
class ComPort : public ::testing::Test {
protected:
    void SetUp() override {
        factory.Offer(first);
        factory.Offer(second);
    }

    CallLog log;
    ScriptedPortService first{"first", &log};
    ScriptedPortService second{"second", &log};
    ScriptedPortFactory factory{&log};
    ScopedPortServiceRegistration registration{&factory};
};

TEST_F(ComPort, OpensAndClosesOneServiceInstance) {
    {
        CComPort port;
        EXPECT_EQ(port.open(kLine), 1);
        EXPECT_EQ(log, (CallLog{CreatedCall("first"), OpenCall(kLine, "first")}));
        EXPECT_EQ(first.RefCount(), 1u);

        port.close();
        port.close();
        EXPECT_EQ(first.RefCount(), 0u);
        EXPECT_EQ(port.put(0x55), 0);
    }
    EXPECT_EQ(log, (CallLog{CreatedCall("first"), OpenCall(kLine, "first"), CloseCall("first"),
                            ReleasedCall("first")}));
    EXPECT_FALSE(first.ReleasedTooOften());
}

TEST_F(ComPort, DestructionClosesAnOpenLine) {
    {
        CComPort port;
        ASSERT_EQ(port.open(kLine), 1);
    }
    EXPECT_EQ(log, (CallLog{CreatedCall("first"), OpenCall(kLine, "first"), CloseCall("first"),
                            ReleasedCall("first")}));
    EXPECT_EQ(first.RefCount(), 0u);
}

TEST_F(ComPort, PassesANullNameAsNoText) {
    CComPort port;
    EXPECT_EQ(port.open(nullptr), 1);
    EXPECT_EQ(log, (CallLog{CreatedCall("first"), OpenCall(std::nullopt, "first")}));
}

TEST_F(ComPort, FailedOpenReleasesTheInstanceWithoutClosingIt) {
    first.SetResult(PortOp::Open, E_FAIL);
    CComPort port;
    EXPECT_EQ(port.open(kLine), 0);
    EXPECT_EQ(log, (CallLog{CreatedCall("first"), OpenCall(kLine, "first"), ReleasedCall("first")}));
    EXPECT_EQ(first.RefCount(), 0u);

    // Closed: nothing more reaches the service.
    log.clear();
    unsigned char buffer[4] = {};
    EXPECT_EQ(port.get(buffer, 500, 4), 0);
    EXPECT_EQ(port.lock(10), 0);
    port.reset();
    port.unlock();
    port.close();
    EXPECT_TRUE(log.empty());
}

TEST_F(ComPort, FailsWhenTheServiceCannotBeHad) {
    struct Case {
        const char* name;
        HRESULT createResult;
        bool offersInterface;
    } cases[] = {
        {"class factory fails", E_OUTOFMEMORY, true},
        {"instance lacks the interface", S_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        factory.SetCreateResult(c.createResult);
        first.SetOffersPortService(c.offersInterface);
        PortProbe port;
        EXPECT_EQ(port.open(kLine), 0);
        EXPECT_EQ(port.HeldService(), nullptr);
        EXPECT_EQ(first.RefCount(), 0u);
        unsigned char byte = 0;
        EXPECT_EQ(port.put(&byte, 1), 0);
    }
    // Nothing was opened on either attempt.
    for (const PortCall& call : log)
        EXPECT_NE(call.op, PortOp::Open) << call;
}

TEST_F(ComPort, SecondOpenClosesAndReleasesTheFirstInstanceBeforeCreatingTheNext) {
    struct Case {
        const char* name;
        HRESULT secondOpen;
        int result;
    } cases[] = {{"second open succeeds", S_OK, 1}, {"second open fails", E_FAIL, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog caseLog;
        ScriptedPortService one{"one", &caseLog};
        ScriptedPortService two{"two", &caseLog};
        ScriptedPortFactory caseFactory{&caseLog};
        caseFactory.Offer(one);
        caseFactory.Offer(two);
        ScopedPortServiceRegistration caseRegistration{&caseFactory};
        two.SetResult(PortOp::Open, c.secondOpen);

        CComPort port;
        ASSERT_EQ(port.open("COM:1,9600,E,8,1"), 1);
        EXPECT_EQ(port.open("COM:2,9600,E,8,1"), c.result);
        CallLog expected{CreatedCall("one"), OpenCall("COM:1,9600,E,8,1", "one"),
                         CloseCall("one"),   ReleasedCall("one"),
                         CreatedCall("two"), OpenCall("COM:2,9600,E,8,1", "two")};
        if (c.result == 0) expected.push_back(ReleasedCall("two"));
        EXPECT_EQ(caseLog, expected);
        EXPECT_EQ(one.RefCount(), 0u);
        EXPECT_EQ(two.RefCount(), c.result == 1 ? 1u : 0u);
    }
}

TEST_F(ComPort, PassesEachCallOnWithItsArguments) {
    CComPort port;
    ASSERT_EQ(port.open(kLine), 1);
    log.clear();
    first.QueueReply({0x10, 0x20, 0x30, 0x40});
    first.QueueReply({0x99});

    unsigned char four[4] = {};
    EXPECT_EQ(port.get(four, 500, 4), 1);
    EXPECT_EQ(Bytes(four, four + 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
    unsigned char one = 0;
    EXPECT_EQ(port.get(&one), 1);
    EXPECT_EQ(one, 0x99);
    EXPECT_EQ(port.get(four, 65535, 4), 0); // nothing more arrives
    EXPECT_EQ(port.get(), 0);

    unsigned char frame[] = {0x85, 0x34, 0x12, 0xA3};
    EXPECT_EQ(port.put(frame, 4), 1);
    EXPECT_EQ(port.put(0x7E), 1);
    EXPECT_EQ(port.lock(12345), 1);
    port.unlock();
    port.reset();
    port.sbreak();

    EXPECT_EQ(log, (CallLog{GetCall(4, 500, "first"), GetCall(1, 1000, "first"), GetCall(4, 65535, "first"),
                            PutCall({0x85, 0x34, 0x12, 0xA3}, "first"), PutCall({0x7E}, "first"),
                            LockCall("first"), UnlockCall("first"), ResetCall("first")}));
}

TEST_F(ComPort, ReportsTheServiceFailures) {
    CComPort port;
    ASSERT_EQ(port.open(kLine), 1);
    first.SetResult(PortOp::Put, E_FAIL);
    first.SetResult(PortOp::Lock, static_cast<HRESULT>(0x80070005));
    first.QueueTimeout({0x01, 0x02});
    // Results of these are not looked at.
    first.SetResult(PortOp::Reset, E_FAIL);
    first.SetResult(PortOp::Unlock, E_FAIL);

    unsigned char buffer[4] = {};
    EXPECT_EQ(port.get(buffer, 100, 4), 0);
    EXPECT_EQ(port.put(buffer, 4), 0);
    EXPECT_EQ(port.put(0x01), 0);
    EXPECT_EQ(port.lock(0), 0);
    port.reset();
    port.unlock();
    // A success code other than S_OK still counts as success.
    first.SetResult(PortOp::Put, S_FALSE);
    EXPECT_EQ(port.put(0x01), 1);
}

TEST_F(ComPort, ClosedWrapperCallsNothing) {
    CComPort port;
    unsigned char buffer[4] = {};
    EXPECT_EQ(port.get(buffer, 500, 4), 0);
    EXPECT_EQ(port.get(buffer), 0);
    EXPECT_EQ(port.get(), 0);
    EXPECT_EQ(port.put(buffer, 4), 0);
    EXPECT_EQ(port.put(0x01), 0);
    EXPECT_EQ(port.lock(100), 0);
    port.unlock();
    port.reset();
    port.sbreak();
    port.close();
    EXPECT_EQ(port.com_ok(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(factory.CreateCount(), 0);
}

TEST_F(ComPort, CopiesShareTheInstanceWithReferencesOfTheirOwn) {
    auto original = std::make_unique<PortProbe>();
    ASSERT_EQ(original->open(kLine), 1);
    original->SetOkFlag(7);
    {
        CComPort copy(*original);
        EXPECT_EQ(copy.com_ok(), 7);
        EXPECT_EQ(first.RefCount(), 2u);
        log.clear();
        first.QueueReply({0xAB});
        unsigned char byte = 0;
        EXPECT_EQ(copy.get(&byte), 1);
        EXPECT_EQ(byte, 0xAB);
    }
    // The copy closed the shared line as it went, and released only its own reference.
    EXPECT_EQ(log, (CallLog{GetCall(1, 1000, "first"), CloseCall("first")}));
    EXPECT_EQ(first.RefCount(), 1u);

    PortProbe target;
    ASSERT_EQ(target.open(kLine), 1);
    target.SetOkFlag(-3);
    log.clear();
    target = *original;
    // The target's own instance is released without being closed.
    EXPECT_EQ(log, (CallLog{ReleasedCall("second")}));
    EXPECT_EQ(target.com_ok(), 7);
    EXPECT_EQ(target.HeldService(), original->HeldService());
    EXPECT_EQ(first.RefCount(), 2u);

    const PortProbe& same = target;
    target = same;
    EXPECT_EQ(first.RefCount(), 2u);

    original.reset();
    EXPECT_EQ(first.RefCount(), 1u);
    target.close();
    EXPECT_EQ(first.RefCount(), 0u);
    EXPECT_FALSE(first.ReleasedTooOften());
    EXPECT_FALSE(second.ReleasedTooOften());
}

TEST_F(ComPort, CopiesOfAClosedWrapperAreClosed) {
    PortProbe closed;
    closed.SetOkFlag(9);
    CComPort copy(closed);
    EXPECT_EQ(copy.com_ok(), 9);
    EXPECT_EQ(copy.put(0x01), 0);

    PortProbe open;
    ASSERT_EQ(open.open(kLine), 1);
    log.clear();
    open = closed;
    EXPECT_EQ(log, (CallLog{ReleasedCall("first")}));
    EXPECT_EQ(open.HeldService(), nullptr);
    EXPECT_EQ(open.com_ok(), 9);
    EXPECT_EQ(open.put(0x01), 0);
}

} // namespace
