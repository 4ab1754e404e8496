// Choosing and opening the line: the configuration string in both directions, the port codes, Init with
// the exact line settings text handed to the port service, the timeout reaching the engine, and the
// drive address kept by the engine.
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace linktest {
namespace {

using testsupport::CloseCall;
using testsupport::CreatedCall;
using testsupport::OpenCall;
using testsupport::ReleasedCall;

class LineSetup : public LinkTest {
protected:
    std::u16string ConfString() {
        HostString text;
        EXPECT_EQ(link->get_ConfString(text.out()), S_OK);
        return text.Text();
    }
    SHORT Port() {
        SHORT port = -99;
        EXPECT_EQ(link->get_Port(&port), S_OK);
        return port;
    }
    SHORT TimeOut() {
        SHORT timeout = -99;
        EXPECT_EQ(link->get_TimeOut(&timeout), S_OK);
        return timeout;
    }
};

TEST_F(LineSetup, TheConfigurationStringIsReadFieldByField) {
    const struct {
        const char16_t* put; // null: a null string
        SHORT port;
        SHORT timeout;
        const char16_t* readBack;
    } cases[] = {
        {u"Qvt:2500#COM:5,9600,E,8,1", 9, 2500, u"Qvt:2500#COM:5,9600,E,8,1"},
        {u"2500#5", 9, 2500, u"Qvt:2500#COM:5,9600,E,8,1"},
        {u"Qvt:2500", 1, 2500, u"Qvt:2500#COM:1,9600,E,8,1"},
        {u"Qvt:2500#COM:9", 1, 2500, u"Qvt:2500#COM:1,9600,E,8,1"},
        {u"Qvt:2500#COM:0", 1, 2500, u"Qvt:2500#COM:1,9600,E,8,1"},
        {u"Qvt:abc#COM:2", 2, 0, u"Qvt:0#COM:2,9600,E,8,1"},
        {u"", 1, 1000, u"Qvt:1000#COM:1,9600,E,8,1"},
        {nullptr, 1, 1000, u"Qvt:1000#COM:1,9600,E,8,1"},
        {u"Qvt:70000#COM:3", 4, 4464, u"Qvt:70000#COM:3,9600,E,8,1"},
        {u"Qvt:-20#COM:8", 12, -20, u"Qvt:-20#COM:8,9600,E,8,1"},
        // Runs of separators count as one, and the words before ':' are never looked at.
        {u"##x:: 300,9 ##y:4x,1", 8, 300, u"Qvt:300#COM:4,9600,E,8,1"},
        // With more than one field the second is taken, even when a later one holds the number.
        {u"a:b:600#c:7:8", 11, 0, u"Qvt:0#COM:7,9600,E,8,1"},
        {u"Qvt:2500#COM:", 1, 2500, u"Qvt:2500#COM:1,9600,E,8,1"},
        // A leading '#' makes no empty part: the port part becomes the timeout part.
        {u"#COM:6", 1, 6, u"Qvt:6#COM:1,9600,E,8,1"},
        // Digits beyond 32 bits keep the low 32 bits instead of overflowing.
        {u"Qvt:4294968296#COM:2", 2, 1000, u"Qvt:1000#COM:2,9600,E,8,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.put != nullptr ? platform::WideToAnsi(c.put) : "(null)");
        // Settings from before the put never survive it.
        ASSERT_EQ(link->put_Port(8), S_OK);
        ASSERT_EQ(link->put_TimeOut(123), S_OK);
        EXPECT_EQ(link->put_ConfString(c.put != nullptr ? HostString(c.put).get() : nullptr), S_OK);
        EXPECT_EQ(Port(), c.port);
        EXPECT_EQ(TimeOut(), c.timeout);
        EXPECT_EQ(ConfString(), c.readBack);
    }
    EXPECT_EQ(log, CallLog{});
}

TEST_F(LineSetup, EveryPortCodeNamesItsPortAndAnyOtherCodeStandsForCom1) {
    EXPECT_EQ(ConfString(), u"Qvt:1000#COM:1,9600,E,8,1");
    const struct {
        SHORT code;
        const char16_t* confString;
    } cases[] = {
        {1, u"Qvt:1000#COM:1,9600,E,8,1"},  {2, u"Qvt:1000#COM:2,9600,E,8,1"},
        {4, u"Qvt:1000#COM:3,9600,E,8,1"},  {8, u"Qvt:1000#COM:4,9600,E,8,1"},
        {9, u"Qvt:1000#COM:5,9600,E,8,1"},  {10, u"Qvt:1000#COM:6,9600,E,8,1"},
        {11, u"Qvt:1000#COM:7,9600,E,8,1"}, {12, u"Qvt:1000#COM:8,9600,E,8,1"},
        {3, u"Qvt:1000#COM:1,9600,E,8,1"},  {0, u"Qvt:1000#COM:1,9600,E,8,1"},
        {-4, u"Qvt:1000#COM:1,9600,E,8,1"}, {13, u"Qvt:1000#COM:1,9600,E,8,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(link->put_Port(c.code), S_OK);
        EXPECT_EQ(Port(), c.code); // kept without any check
        EXPECT_EQ(ConfString(), c.confString);
    }
}

TEST_F(LineSetup, InitOpensThePortItsArgumentNames) {
    const struct {
        const char16_t* argument; // null: a null string
        const char* opened;
        SHORT port;
    } cases[] = {
        {u"COM:3,9600,E,8,1", "COM:3,9600,E,8,1", 4},
        {u"3", "COM:3,9600,E,8,1", 4},
        {u"COM:8", "COM:8,9600,E,8,1", 12},
        {u"COM:12", "COM:1,9600,E,8,1", 1},
        {u"", "COM:1,9600,E,8,1", 1},
        {nullptr, "COM:1,9600,E,8,1", 1},
        {u"x:5:7", "COM:5,9600,E,8,1", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument != nullptr ? platform::WideToAnsi(c.argument) : "(null)");
        testsupport::ScriptedPortService service{"line", &log};
        testsupport::ScriptedPortFactory serviceFactory{&log};
        serviceFactory.Offer(service);
        testsupport::ScopedPortServiceRegistration use{&serviceFactory};
        // A port chosen before never reaches the line: only the argument does.
        ASSERT_EQ(link->put_Port(8), S_OK);
        log.clear();
        EXPECT_EQ(link->Init(c.argument != nullptr ? HostString(c.argument).get() : nullptr), S_OK);
        EXPECT_EQ(log, (CallLog{CreatedCall("line"), OpenCall(c.opened, "line")}));
        EXPECT_EQ(Port(), c.port);
        LONG active = 0;
        EXPECT_EQ(link->get_Active(&active), S_OK);
        EXPECT_EQ(active, 1);
        // The next Init closes this line before it opens its own.
        EXPECT_EQ(link->Init(HostString(u"COM:2").get()), LINK_E_PORTOPEN); // the factory has no more
        EXPECT_EQ(log, (CallLog{CreatedCall("line"), OpenCall(c.opened, "line"), CloseCall("line"),
                                ReleasedCall("line")}));
    }
}

TEST_F(LineSetup, AFailedOpenLeavesTheObjectInactiveWithItsEarlierLineClosed) {
    Activate(u"COM:2");
    second.SetResult(testsupport::PortOp::Open, E_FAIL);
    EXPECT_EQ(link->Init(HostString(u"COM:4").get()), LINK_E_PORTOPEN);
    EXPECT_EQ(log, (CallLog{CloseCall("port"), ReleasedCall("port"), CreatedCall("second"),
                            OpenCall("COM:4,9600,E,8,1", "second"), ReleasedCall("second")}));
    LONG active = -1;
    SHORT address = 77;
    EXPECT_EQ(link->get_Active(&active), S_OK);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(link->get_Address(&address), LINK_E_NOTREADY);
    EXPECT_EQ(address, 77);
    EXPECT_FALSE(first.ReleasedTooOften());
    EXPECT_FALSE(second.ReleasedTooOften());
}

TEST_F(LineSetup, WithoutAPortServiceInitCannotOpenTheLine) {
    factory.SetCreateResult(REGDB_E_CLASSNOTREG);
    EXPECT_EQ(link->Init(HostString(u"COM:1").get()), LINK_E_PORTOPEN);
    HostString text;
    EXPECT_EQ(link->get_ErrorString(text.out()), S_OK);
    EXPECT_EQ(text.Text().rfind(u"COM1: ", 0), 0u) << platform::WideToAnsi(text.Text());
    LONG active = -1;
    EXPECT_EQ(link->get_Active(&active), S_OK);
    EXPECT_EQ(active, 0);
}

// The error information the object left on this thread: its source and description.
std::pair<std::u16string, std::u16string> PostedError() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
    BSTR source = nullptr, description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    auto text = [](BSTR b) {
        return b == nullptr ? u"" : std::u16string(platform::FromOleText(b), SysStringLen(b));
    };
    std::pair<std::u16string, std::u16string> posted{text(source), text(description)};
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
    return posted;
}

TEST_F(LineSetup, AFailedInitSaysWhyInErrorStringAndInTheErrorInformation) {
    Activate(u"COM:2");
    LONG value = 0;
    ASSERT_EQ(link->get_ParWord(1005, 0, &value), LINK_E_FAILED); // no reply queued: outcome 111
    const struct {
        const char* name;
        const char16_t* serviceSays; // empty: the service posts nothing
        const char16_t* stale;       // error information left on the thread before Init
        const char16_t* why;
    } cases[] = {
        {"the service's reason", u"COM4 -> /dev/ttyUSB3: no such device", nullptr,
         u"COM4 -> /dev/ttyUSB3: no such device"},
        {"no reason given: the port at least", u"", u"an earlier call's text",
         u"COM4: the line could not be opened"},
    };
    AddressWatchingPort third{"third", &log};
    factory.Offer(third);
    AddressWatchingPort* const services[] = {&second, &third}; // as the factory hands them out
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        services[i]->openFailureText = c.serviceSays;
        services[i]->SetResult(testsupport::PortOp::Open, static_cast<HRESULT>(0x80040608));
        if (c.stale != nullptr) platform::PostErrorInfo(u"Elsewhere", c.stale);
        EXPECT_EQ(link->Init(HostString(u"COM:4").get()), LINK_E_PORTOPEN);
        EXPECT_EQ(PostedError(), std::make_pair(std::u16string(u"QvtDevice.Qvt"), std::u16string(c.why)));
        HostString text;
        EXPECT_EQ(link->get_ErrorString(text.out()), S_OK);
        EXPECT_EQ(text.Text(), c.why);
        // The outcome belongs to the last drive operation, which Init does not change.
        SHORT code = 0;
        LONG success = 1;
        EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
        EXPECT_EQ(code, 111);
        EXPECT_EQ(link->get_Success(&success), S_OK);
        EXPECT_EQ(success, 0);
    }
}

TEST_F(LineSetup, TheReasonLastsUntilTheNextInitOrDriveOperation) {
    second.openFailureText = u"COM3 -> /dev/ttyS2: the line is held by another program";
    second.SetResult(testsupport::PortOp::Open, static_cast<HRESULT>(0x80040604));
    factory.Offer(first); // offered again, for the Init that succeeds
    Activate(u"COM:2");
    ASSERT_EQ(link->Init(HostString(u"COM:3").get()), LINK_E_PORTOPEN);
    HostString text;
    EXPECT_EQ(link->get_ErrorString(text.out()), S_OK);
    EXPECT_EQ(text.Text(), u"COM3 -> /dev/ttyS2: the line is held by another program");
    Activate(u"COM:1");
    HostString after;
    EXPECT_EQ(link->get_ErrorString(after.out()), S_OK);
    EXPECT_EQ(after.Text(), u"All went well") << "a successful Init leaves the outcome's text";
}

TEST_F(LineSetup, EveryFailingMemberPostsItsTextForScriptHosts) {
    SHORT address = 0;
    EXPECT_EQ(link->get_Address(&address), LINK_E_NOTREADY);
    EXPECT_EQ(PostedError(), std::make_pair(std::u16string(u"QvtDevice.Qvt"),
                                            std::u16string(u"The line is not open: Init has not succeeded")));
    Activate();
    LONG value = 0;
    EXPECT_EQ(link->get_ParWord(1005, 0, &value), LINK_E_FAILED);
    EXPECT_EQ(PostedError(),
              std::make_pair(std::u16string(u"QvtDevice.Qvt"), std::u16string(u"No reply in time")));
    EXPECT_EQ(link->get_ParWord(1005, 0, &value), LINK_E_FAILED);
    first.QueueReply(Word(0, 0));
    EXPECT_EQ(link->get_ParWord(1005, 0, &value), S_OK);
}

TEST_F(LineSetup, TheTimeoutReachesTheEngineAtInitAndAtEveryPutButNotThroughConfString) {
    ASSERT_EQ(link->put_TimeOut(1500), S_OK);
    Activate();
    const struct {
        const char* name;
        std::function<void()> change;
        std::uint32_t waited;
        SHORT readBack;
    } cases[] = {
        {"the timeout set before Init", [] {}, 1500, 1500},
        {"TimeOut put on the open line", [&] { link->put_TimeOut(2000); }, 2000, 2000},
        {"ConfString put: the setting only", [&] { link->put_ConfString(HostString(u"Qvt:300").get()); },
         2000, 300},
        {"TimeOut put -1 waits 65535", [&] { link->put_TimeOut(-1); }, 65535, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        log.clear();
        first.QueueReply(Word(0, 0));
        LONG value = 0;
        EXPECT_EQ(link->get_ParWord(1005, 0, &value), S_OK);
        EXPECT_EQ(log, OperationLog({Frame(0x05, 0, 0)}, c.waited));
        EXPECT_EQ(TimeOut(), c.readBack);
    }
}

TEST_F(LineSetup, TheDriveAddressLivesInTheEngineAndStartsAt0) {
    Activate();
    SHORT address = -1;
    EXPECT_EQ(link->get_Address(&address), S_OK);
    EXPECT_EQ(address, 0);
    for (const auto& [put, got] : {std::pair<SHORT, SHORT>{300, 44}, {255, 255}, {-1, 255}, {7, 7}}) {
        SCOPED_TRACE(put);
        EXPECT_EQ(link->put_Address(put), S_OK);
        EXPECT_EQ(link->get_Address(&address), S_OK);
        EXPECT_EQ(address, got);
    }
    EXPECT_EQ(log, CallLog{}) << "the address never goes on the line";
    // A new Init means a new engine: the address starts again at 0.
    ASSERT_EQ(link->Init(HostString(u"COM:1").get()), S_OK);
    EXPECT_EQ(link->get_Address(&address), S_OK);
    EXPECT_EQ(address, 0);
}

} // namespace
} // namespace linktest
