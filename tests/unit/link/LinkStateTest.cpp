// The object's settings and outcome as the host reads them: the values of a new object, the members that
// need an open line, the members that do nothing, null out-pointers, and the catalogue texts.
#include "LinkFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace linktest {
namespace {

using LinkState = LinkTest;

TEST_F(LinkState, ANewObjectHasTheDefaultSettingsAndASuccessfulOutcome) {
    LONG number = -7;
    SHORT shortNumber = -7;
    const struct {
        const char* name;
        std::function<HRESULT()> get;
        std::function<LONG()> value;
        LONG expected;
    } cases[] = {
        {"Success", [&] { return link->get_Success(&number); }, [&] { return number; }, 1},
        {"ErrorCode", [&] { return link->get_ErrorCode(&shortNumber); }, [&] { return LONG{shortNumber}; },
         0},
        {"ErrTimeOut", [&] { return link->get_ErrTimeOut(&number); }, [&] { return number; }, 0},
        {"Active", [&] { return link->get_Active(&number); }, [&] { return number; }, 0},
        {"Port", [&] { return link->get_Port(&shortNumber); }, [&] { return LONG{shortNumber}; }, 1},
        {"TimeOut", [&] { return link->get_TimeOut(&shortNumber); }, [&] { return LONG{shortNumber}; }, 1000},
        {"MsgOn", [&] { return link->get_MsgOn(&number); }, [&] { return number; }, 0},
        {"Broadcast", [&] { return link->get_Broadcast(&number); }, [&] { return number; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        number = -7;
        shortNumber = -7;
        EXPECT_EQ(c.get(), S_OK);
        EXPECT_EQ(c.value(), c.expected);
    }
    HostString protocol;
    EXPECT_EQ(link->get_Protocol(protocol.out()), S_OK);
    EXPECT_EQ(protocol.Text(), u"Qvt");
    // The put is accepted and changes nothing.
    HostString other(u"Other");
    EXPECT_EQ(link->put_Protocol(other.get()), S_OK);
    EXPECT_EQ(link->get_Protocol(protocol.out()), S_OK);
    EXPECT_EQ(protocol.Text(), u"Qvt");
    // A successful outcome has a text of its own in the catalogue.
    HostString text;
    EXPECT_EQ(link->get_ErrorString(text.out()), S_OK);
    EXPECT_EQ(text.Text(), u"All went well");
    EXPECT_EQ(log, CallLog{});
}

TEST_F(LinkState, MembersThatNeedTheLineRefuseBeforeInitAndLeaveEverythingAsPassed) {
    ASSERT_EQ(link->put_MsgOn(1), S_OK);
    SHORT shortValue = 77;
    LONG value = 77;
    FLOAT floatValue = 7.5f;
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I4;
    variant.lVal = 77;
    BYTE out[5] = {1, 2, 3, 4, 5};
    BYTE in[5] = {9, 9, 9, 9, 9};
    LONG inLength = 5;
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } cases[] = {
        {"Address get", [&] { return link->get_Address(&shortValue); }},
        {"Address put", [&] { return link->put_Address(5); }},
        {"Par get", [&] { return link->get_Par(1005, 0, VT_I4, &variant); }},
        {"Par put", [&] { return link->put_Par(1005, 0, VT_I4, variant); }},
        {"ParDWord get", [&] { return link->get_ParDWord(1005, 0, &value); }},
        {"ParDWord put", [&] { return link->put_ParDWord(1005, 0, 1); }},
        {"ParFloat get", [&] { return link->get_ParFloat(1005, 0, &floatValue); }},
        {"ParFloat put", [&] { return link->put_ParFloat(1005, 0, 1.0f); }},
        {"ParInt get", [&] { return link->get_ParInt(1005, 0, &shortValue); }},
        {"ParInt put", [&] { return link->put_ParInt(1005, 0, 1); }},
        {"ParWord get", [&] { return link->get_ParWord(1005, 0, &value); }},
        {"ParWord put", [&] { return link->put_ParWord(1005, 0, 1); }},
        {"Packet", [&] { return link->Packet(0, out, 5, in, &inLength); }},
    };
    // Once after a failed Init too: the object is as inactive as a new one.
    first.SetResult(testsupport::PortOp::Open, E_FAIL);
    for (const bool afterFailedInit : {false, true}) {
        if (afterFailedInit) {
            HostString name(u"COM:2");
            ASSERT_EQ(link->Init(name.get()), LINK_E_PORTOPEN);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (afterFailedInit ? ", after a failed Init" : ""));
            log.clear();
            EXPECT_EQ(c.call(), LINK_E_NOTREADY);
            EXPECT_EQ(shortValue, 77);
            EXPECT_EQ(value, 77);
            EXPECT_EQ(floatValue, 7.5f);
            EXPECT_EQ(variant.vt, VT_I4);
            EXPECT_EQ(variant.lVal, 77);
            EXPECT_EQ(inLength, 5);
            EXPECT_EQ(in[0], 9);
            EXPECT_EQ(log, CallLog{});
        }
    }
    SHORT code = -1;
    EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(LinkState, MembersWithoutEffectLeaveTheirOutParametersAsPassed) {
    for (const bool active : {false, true}) {
        if (active) Activate();
        LONG value = 42;
        VARIANT variant;
        VariantInit(&variant);
        variant.vt = VT_I2;
        variant.iVal = 42;
        SHORT buffer[3] = {42, 42, 42};
        const struct {
            const char* name;
            std::function<HRESULT()> call;
        } cases[] = {
            {"Option get", [&] { return link->get_Option(&value); }},
            {"Option put", [&] { return link->put_Option(9); }},
            {"InputD get", [&] { return link->get_InputD(1, 2, &value); }},
            {"InputA get", [&] { return link->get_InputA(1, 2, &variant); }},
            {"OutputD get", [&] { return link->get_OutputD(1, 2, &value); }},
            {"OutputD put", [&] { return link->put_OutputD(1, 2, 3); }},
            {"OutputA get", [&] { return link->get_OutputA(1, 2, &variant); }},
            {"OutputA put", [&] { return link->put_OutputA(1, 2, variant); }},
            {"EraseFlash", [&] { return link->EraseFlash(0x1000); }},
            {"ReadMemory", [&] { return link->ReadMemory(0x1000, 3, buffer); }},
            {"WriteMemory", [&] { return link->WriteMemory(0x1000, 3, buffer); }},
            {"DeviceStatus get", [&] { return link->get_DeviceStatus(&value); }},
            {"Option get, null", [&] { return link->get_Option(nullptr); }},
            {"ReadMemory, null", [&] { return link->ReadMemory(0, 3, nullptr); }},
            {"DeviceStatus get, null", [&] { return link->get_DeviceStatus(nullptr); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (active ? ", active" : ", inactive"));
            EXPECT_EQ(c.call(), S_OK);
            EXPECT_EQ(value, 42);
            EXPECT_EQ(variant.vt, VT_I2);
            EXPECT_EQ(variant.iVal, 42);
            EXPECT_EQ(buffer[0], 42);
            EXPECT_EQ(buffer[2], 42);
        }
        EXPECT_EQ(log, CallLog{});
    }
}

TEST_F(LinkState, NullOutPointersAreRefusedAndChangeNothing) {
    Activate();
    first.QueueReply(Word(1, 0));
    BYTE out[5] = {};
    BYTE in[5] = {};
    LONG inLength = 5;
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } cases[] = {
        {"Address get", [&] { return link->get_Address(nullptr); }},
        {"MsgOn get", [&] { return link->get_MsgOn(nullptr); }},
        {"Port get", [&] { return link->get_Port(nullptr); }},
        {"Protocol get", [&] { return link->get_Protocol(nullptr); }},
        {"TimeOut get", [&] { return link->get_TimeOut(nullptr); }},
        {"Success get", [&] { return link->get_Success(nullptr); }},
        {"ErrorCode get", [&] { return link->get_ErrorCode(nullptr); }},
        {"ErrorString get", [&] { return link->get_ErrorString(nullptr); }},
        {"Active get", [&] { return link->get_Active(nullptr); }},
        {"ErrTimeOut get", [&] { return link->get_ErrTimeOut(nullptr); }},
        {"ConfString get", [&] { return link->get_ConfString(nullptr); }},
        {"Broadcast get", [&] { return link->get_Broadcast(nullptr); }},
        {"Par get", [&] { return link->get_Par(1005, 0, VT_I4, nullptr); }},
        {"ParDWord get", [&] { return link->get_ParDWord(1005, 0, nullptr); }},
        {"ParFloat get", [&] { return link->get_ParFloat(1005, 0, nullptr); }},
        {"ParInt get", [&] { return link->get_ParInt(1005, 0, nullptr); }},
        {"ParWord get", [&] { return link->get_ParWord(1005, 0, nullptr); }},
        {"Packet, no outgoing buffer", [&] { return link->Packet(0, nullptr, 5, in, &inLength); }},
        {"Packet, no incoming buffer", [&] { return link->Packet(0, out, 5, nullptr, &inLength); }},
        {"Packet, no incoming length", [&] { return link->Packet(0, out, 5, in, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), E_POINTER);
    }
    // Nothing reached the line and the reply queued for a read is still waiting.
    EXPECT_EQ(log, CallLog{});
    EXPECT_EQ(first.PendingReplies(), 1u);
}

TEST_F(LinkState, MsgOnKeepsAnyValueAndBroadcastKeepsATruthValue) {
    for (const LONG put : {-5, 0, 1, 70000}) {
        SCOPED_TRACE(put);
        LONG got = 0;
        ASSERT_EQ(link->put_MsgOn(put), S_OK);
        ASSERT_EQ(link->get_MsgOn(&got), S_OK);
        EXPECT_EQ(got, put);
        ASSERT_EQ(link->put_Broadcast(put), S_OK);
        ASSERT_EQ(link->get_Broadcast(&got), S_OK);
        EXPECT_EQ(got, put != 0 ? 1 : 0);
    }
}

TEST_F(LinkState, TheOutcomeOfTheLastOperationIsReportedWithItsCatalogueText) {
    Activate();
    const struct {
        const char* name;
        Bytes reply; // empty: no reply
        LONG success;
        SHORT code;
        LONG timedOut;
        const char16_t* text;
        bool nullText;
    } cases[] = {
        {"no reply", {}, 0, 111, 1, u"No reply in time", false},
        {"damaged reply", testsupport::DamagedFrame(0, 1, 2), 0, 3, 0, u"Damaged reply", false},
        {"refused", Frame(0x46, 0, 0), 0, 1, 0, u"Refused by the drive", false},
        {"success", Word(1, 0), 1, 0, 0, u"All went well", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Queue(first, {c.reply});
        LONG value = 0;
        EXPECT_EQ(link->get_ParDWord(1005, 0, &value), c.code == 0 ? S_OK : LINK_E_FAILED);
        LONG success = -1;
        SHORT code = -1;
        LONG timedOut = -1;
        HostString text;
        EXPECT_EQ(link->get_Success(&success), S_OK);
        EXPECT_EQ(link->get_ErrorCode(&code), S_OK);
        EXPECT_EQ(link->get_ErrTimeOut(&timedOut), S_OK);
        EXPECT_EQ(link->get_ErrorString(text.out()), S_OK);
        EXPECT_EQ(success, c.success);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(timedOut, c.timedOut);
        EXPECT_EQ(text.Text(), c.text);
    }
}

// A catalogue with no text for the outcome, or none at all: the host gets the empty string.
class LinkWithoutTexts : public LinkTest {
protected:
    LinkWithoutTexts() : LinkTest(nullptr) {}
};

TEST_F(LinkWithoutTexts, ErrorStringIsEmptyAndShowMsgShowsABoxWithoutText) {
    HostString text(u"stale");
    EXPECT_EQ(link->get_ErrorString(text.out()), S_OK);
    EXPECT_TRUE(text.IsNull());
    ASSERT_EQ(link->put_MsgOn(1), S_OK);
    EXPECT_EQ(link->ShowMsg(), S_OK);
    EXPECT_EQ(ui.MessageBoxes(),
              (std::vector<testsupport::ScriptedUserInterface::MessageBoxCall>{{"", "Qvt", 0x30}}));
}

} // namespace
} // namespace linktest
