// The configuration dialog through the scripted user interface: what it shows for the object's settings,
// what OK stores back, and that Cancel, Escape, the close box and a dialog that cannot be shown change
// nothing.
#include "LinkFixture.h"
#include "link/QvtConfigDialog.h"

#include <gtest/gtest.h>

namespace linktest {
namespace {

using UI = testsupport::ScriptedUserInterface;

class ConfigDialog : public LinkTest {
protected:
    void Settings(SHORT& port, SHORT& timeout, std::u16string& confString) {
        EXPECT_EQ(link->get_Port(&port), S_OK);
        EXPECT_EQ(link->get_TimeOut(&timeout), S_OK);
        HostString text;
        EXPECT_EQ(link->get_ConfString(text.out()), S_OK);
        confString = text.Text();
    }
};

TEST_F(ConfigDialog, ItShowsThePortsInTheirOrderWithTheCurrentOneChosen) {
    const struct {
        SHORT port;
        SHORT timeout;
        int selected;
        const char* shown;
    } cases[] = {
        {4, 1000, 2, "1000"},
        {12, 0, 7, "0"},
        {3, 250, 0, "250"}, // no port code: COM1
        {1, -1, 0, "4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_EQ(link->put_Port(c.port), S_OK);
        ASSERT_EQ(link->put_TimeOut(c.timeout), S_OK);
        ui.QueueDialog({UI::Press(2)});
        EXPECT_EQ(link->Config(), S_OK);
        ASSERT_TRUE(ui.ShownDialog().has_value());
        const auto* combo = ui.ShownDialog()->FindCombo(QvtConfigDialog::kPortListId);
        ASSERT_NE(combo, nullptr);
        std::vector<std::pair<std::string, std::intptr_t>> items;
        for (const auto& item : combo->items)
            items.emplace_back(item.text, item.data);
        EXPECT_EQ(items, (std::vector<std::pair<std::string, std::intptr_t>>{{"COM1", 1},
                                                                             {"COM2", 2},
                                                                             {"COM3", 4},
                                                                             {"COM4", 8},
                                                                             {"COM5", 9},
                                                                             {"COM6", 10},
                                                                             {"COM7", 11},
                                                                             {"COM8", 12}}));
        EXPECT_EQ(combo->selection, c.selected);
        EXPECT_EQ(*ui.ShownDialog()->Text(QvtConfigDialog::kTimeoutEditId), c.shown);
    }
    EXPECT_EQ(ui.DialogTemplates(), (std::vector<int>(4, 102)));
}

TEST_F(ConfigDialog, OkStoresTheChoiceAndEveryOtherEndLeavesTheSettings) {
    const struct {
        const char* name;
        std::vector<UI::UserAction> actions; // none queued: the dialog cannot be shown
        bool queued;
        SHORT port;
        SHORT timeout;
        const char16_t* confString;
    } cases[] = {
        {"COM5 and 2500, OK",
         {UI::Select(201, 4), UI::Type(202, "2500"), UI::Press(1)},
         true,
         9,
         2500,
         u"Qvt:2500#COM:5,9600,E,8,1"},
        {"Enter is OK", {UI::Select(201, 7), UI::Enter()}, true, 12, 1000, u"Qvt:1000#COM:8,9600,E,8,1"},
        {"abc, OK", {UI::Type(202, "abc"), UI::Press(1)}, true, 4, 0, u"Qvt:0#COM:3,9600,E,8,1"},
        {"blanks around the number",
         {UI::Type(202, " 75 "), UI::Press(1)},
         true,
         4,
         75,
         u"Qvt:75#COM:3,9600,E,8,1"},
        {"a sign is no number", {UI::Type(202, "-5"), UI::Press(1)}, true, 4, 0, u"Qvt:0#COM:3,9600,E,8,1"},
        {"beyond 32 bits",
         {UI::Type(202, "4294967296"), UI::Press(1)},
         true,
         4,
         0,
         u"Qvt:0#COM:3,9600,E,8,1"},
        {"above 2147483647: the same bits",
         {UI::Type(202, "4294967295"), UI::Press(1)},
         true,
         4,
         -1,
         u"Qvt:-1#COM:3,9600,E,8,1"},
        {"no item chosen keeps the port",
         {UI::Select(201, -1), UI::Type(202, "9"), UI::Press(1)},
         true,
         4,
         9,
         u"Qvt:9#COM:3,9600,E,8,1"},
        {"Cancel",
         {UI::Select(201, 4), UI::Type(202, "2500"), UI::Press(2)},
         true,
         4,
         1000,
         u"Qvt:1000#COM:3,9600,E,8,1"},
        {"Escape",
         {UI::Select(201, 4), UI::Type(202, "2500"), UI::Escape()},
         true,
         4,
         1000,
         u"Qvt:1000#COM:3,9600,E,8,1"},
        {"close box", {UI::Select(201, 4), UI::Close()}, true, 4, 1000, u"Qvt:1000#COM:3,9600,E,8,1"},
        {"cannot be shown", {}, false, 4, 1000, u"Qvt:1000#COM:3,9600,E,8,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(link->put_Port(4), S_OK);
        ASSERT_EQ(link->put_TimeOut(1000), S_OK);
        if (c.queued) ui.QueueDialog(c.actions);
        EXPECT_EQ(link->Config(), S_OK);
        SHORT port = 0;
        SHORT timeout = 0;
        std::u16string confString;
        Settings(port, timeout, confString);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(timeout, c.timeout);
        EXPECT_EQ(confString, c.confString);
    }
}

TEST_F(ConfigDialog, OkWithoutAChangeStoresTheSameBitsAgain) {
    ASSERT_EQ(link->put_TimeOut(-1), S_OK);
    ASSERT_EQ(link->put_Port(3), S_OK); // no port code: COM1 is shown, and OK stores COM1's
    ui.QueueDialog({UI::Press(1)});
    EXPECT_EQ(link->Config(), S_OK);
    SHORT port = 0;
    SHORT timeout = 0;
    std::u16string confString;
    Settings(port, timeout, confString);
    EXPECT_EQ(timeout, -1);
    EXPECT_EQ(port, 1);
}

TEST_F(ConfigDialog, OnAnOpenLineOnlyTheSettingsChange) {
    Activate(u"COM:2");
    ui.QueueDialog({UI::Select(201, 4), UI::Type(202, "2500"), UI::Press(1)});
    EXPECT_EQ(link->Config(), S_OK);
    EXPECT_EQ(log, CallLog{});
    // The engine still waits the timeout it was given at Init.
    first.QueueReply(Word(0, 0));
    LONG value = 0;
    EXPECT_EQ(link->get_ParWord(1005, 0, &value), S_OK);
    EXPECT_EQ(log, OperationLog({Frame(0x05, 0, 0)}, 1000));
    SHORT port = 0;
    EXPECT_EQ(link->get_Port(&port), S_OK);
    EXPECT_EQ(port, 9);
}

} // namespace
} // namespace linktest
