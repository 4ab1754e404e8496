// The configuration dialog and the message box as a user meets them, driven from a second thread as a
// user would drive them: the dialog from resource 102 of the registered module, filled from the object's
// settings, and what OK, Cancel, Escape and the close box leave in the object. Without a display neither
// window can be shown, and the members still succeed.
#include "QvtDllTest.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace qvtdlltest {
namespace {

bool HasDisplay() {
    return !Environment("DISPLAY").empty();
}

// Waiting for a window is bounded only so that a window that never comes ends the test instead of hanging
// it; nothing here measures time.
constexpr auto kWindowPatience = std::chrono::seconds(30);

HWND WaitForVisibleWindow(const char* caption) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        HWND window = FindWindowA("#32770", caption);
        if (window != nullptr && IsWindowVisible(window)) return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

bool WaitUntilGone(HWND window) {
    const auto deadline = std::chrono::steady_clock::now() + kWindowPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!IsWindow(window)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The harness photographs the window meanwhile.
void HoldForScreenshot() {
    const std::string hold = Environment("QVT_UI_HOLD_MS");
    if (!hold.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold.c_str())));
}

std::string ItemText(HWND window, int id) {
    char text[256] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

// What the dialog showed before the watcher touched it.
struct DialogSeen {
    bool shown = false;
    std::vector<std::pair<std::string, LRESULT>> ports; // item text and data, in list order
    std::string selectedPort;
    std::string timeoutText;
    bool endedByItsCommand = false;
};

enum class Ending { OkButton, CancelButton, EscapeKey, CloseBox };

struct DialogInput {
    const char* choosePort;  // null: leave the list
    const char* typeTimeout; // null: leave the field
    Ending ending;
};

void ReadDialog(HWND dialog, DialogSeen& seen) {
    HWND list = GetDlgItem(dialog, 201);
    const LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[64] = {};
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        seen.ports.emplace_back(text, SendMessageA(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
    const LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
    if (selected >= 0 && selected < count)
        seen.selectedPort = seen.ports[static_cast<std::size_t>(selected)].first;
    seen.timeoutText = ItemText(dialog, 202);
}

void DriveDialog(const DialogInput& input, DialogSeen& seen) {
    HWND dialog = WaitForVisibleWindow("Qvt config");
    if (dialog == nullptr) return;
    seen.shown = true;
    HoldForScreenshot();
    ReadDialog(dialog, seen);
    if (input.choosePort != nullptr) {
        HWND list = GetDlgItem(dialog, 201);
        const LRESULT index = SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(input.choosePort));
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    if (input.typeTimeout != nullptr) SetDlgItemTextA(dialog, 202, input.typeTimeout);
    switch (input.ending) {
    case Ending::OkButton:
        SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        break;
    case Ending::CancelButton:
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        break;
    case Ending::EscapeKey: {
        // The dialog manager turns Escape on any of its controls into the Cancel command.
        GUITHREADINFO focus{};
        focus.cbSize = sizeof focus;
        HWND target = GetDlgItem(dialog, IDOK);
        if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &focus) &&
            focus.hwndFocus != nullptr && IsChild(dialog, focus.hwndFocus))
            target = focus.hwndFocus;
        PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001));
        break;
    }
    case Ending::CloseBox:
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        break;
    }
    seen.endedByItsCommand = WaitUntilGone(dialog);
    // An ending that did not work must not leave the test hanging, nor pass for Cancel: OK keeps the typed
    // values.
    if (!seen.endedByItsCommand) SendMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

class UiConfigDialog : public RegisteredQvtTest {
protected:
    void SetUp() override {
        if (!HasDisplay()) GTEST_SKIP() << "no DISPLAY: the dialog cannot be shown";
        RegisteredQvtTest::SetUp();
    }
};

TEST_F(UiConfigDialog, TheDialogShowsTheSettingsAndOkStoresWhatWasChosen) {
    const struct {
        const char* name;
        SHORT port, timeout;
        const char* shownPort;
        const char* shownTimeout;
        DialogInput input;
        SHORT portAfter, timeoutAfter;
        const wchar_t* confStringAfter;
    } cases[] = {
        {"COM5 and 2500",
         4,
         1000,
         "COM3",
         "1000",
         {"COM5", "2500", Ending::OkButton},
         9,
         2500,
         L"Qvt:2500#COM:5,9600,E,8,1"},
        {"no port code shows COM1",
         3,
         1000,
         "COM1",
         "1000",
         {nullptr, nullptr, Ending::OkButton},
         1,
         1000,
         L"Qvt:1000#COM:1,9600,E,8,1"},
        {"timeout -1 shows unsigned",
         12,
         -1,
         "COM8",
         "4294967295",
         {nullptr, nullptr, Ending::OkButton},
         12,
         -1,
         L"Qvt:-1#COM:8,9600,E,8,1"},
        {"not a number gives 0",
         1,
         1000,
         "COM1",
         "1000",
         {"COM2", "abc", Ending::OkButton},
         2,
         0,
         L"Qvt:0#COM:2,9600,E,8,1"},
    };
    const std::vector<std::pair<std::string, LRESULT>> ports = {{"COM1", 1},  {"COM2", 2}, {"COM3", 4},
                                                                {"COM4", 8},  {"COM5", 9}, {"COM6", 10},
                                                                {"COM7", 11}, {"COM8", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Qvt()->put_Port(c.port), S_OK);
        ASSERT_EQ(Qvt()->put_TimeOut(c.timeout), S_OK);
        DialogSeen seen;
        std::thread watcher(DriveDialog, c.input, std::ref(seen));
        EXPECT_EQ(Qvt()->Config(), S_OK);
        watcher.join();
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(seen.endedByItsCommand);
        EXPECT_EQ(seen.ports, ports);
        EXPECT_EQ(seen.selectedPort, c.shownPort);
        EXPECT_EQ(seen.timeoutText, c.shownTimeout);
        SHORT port = 0, timeout = 0;
        HostString confString;
        ASSERT_EQ(Qvt()->get_Port(&port), S_OK);
        ASSERT_EQ(Qvt()->get_TimeOut(&timeout), S_OK);
        ASSERT_EQ(Qvt()->get_ConfString(confString.Out()), S_OK);
        EXPECT_EQ(port, c.portAfter);
        EXPECT_EQ(timeout, c.timeoutAfter);
        EXPECT_EQ(confString.Text(), c.confStringAfter);
    }
}

TEST_F(UiConfigDialog, CancelEscapeAndTheCloseBoxLeaveTheSettings) {
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {
        {"Cancel button", Ending::CancelButton},
        {"Escape key", Ending::EscapeKey},
        {"close box", Ending::CloseBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Qvt()->put_Port(4), S_OK);
        ASSERT_EQ(Qvt()->put_TimeOut(700), S_OK);
        DialogSeen seen;
        std::thread watcher(DriveDialog, DialogInput{"COM5", "2500", c.ending}, std::ref(seen));
        EXPECT_EQ(Qvt()->Config(), S_OK);
        watcher.join();
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(seen.endedByItsCommand);
        SHORT port = 0, timeout = 0;
        ASSERT_EQ(Qvt()->get_Port(&port), S_OK);
        ASSERT_EQ(Qvt()->get_TimeOut(&timeout), S_OK);
        EXPECT_EQ(port, 4);
        EXPECT_EQ(timeout, 700);
    }
}

// The message box of ShowMsg: its caption, its text, and its OK button.
struct BoxSeen {
    bool shown = false;
    std::string text;
    bool hasOkButton = false;
};

void CloseMessageBox(BoxSeen& seen) {
    HWND box = WaitForVisibleWindow("Qvt");
    if (box == nullptr) return;
    seen.shown = true;
    HoldForScreenshot();
    // The box's text is its static control 0xFFFF.
    seen.text = ItemText(box, 0xFFFF);
    HWND ok = GetDlgItem(box, IDOK);
    seen.hasOkButton = ok != nullptr && ItemText(box, IDOK) == "OK";
    if (ok != nullptr) SendMessageA(ok, BM_CLICK, 0, 0);
    if (!WaitUntilGone(box)) PostMessageA(box, WM_CLOSE, 0, 0);
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

using UiMessageBox = UiConfigDialog;

TEST_F(UiMessageBox, ShowMsgShowsTheOutcomeTextCaptionedQvtOnlyWithMsgOn) {
    HostString expected;
    ASSERT_EQ(Qvt()->get_ErrorString(expected.Out()), S_OK);
    ASSERT_FALSE(expected.Text().empty()) << "QVT.ERR beside the module has no text for outcome 0";
    ASSERT_EQ(Qvt()->put_MsgOn(1), S_OK);
    BoxSeen seen;
    std::thread watcher(CloseMessageBox, std::ref(seen));
    EXPECT_EQ(Qvt()->ShowMsg(), S_OK);
    watcher.join();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, Narrow(expected.Text()));
    EXPECT_TRUE(seen.hasOkButton);
}

// COM<QVT_TEST_SILENT_COM> (1 to 8) is mapped to a line that nobody answers, with the port service
// registered: a read gets no reply, and with MsgOn the box reports outcome 111 before the read returns.
TEST_F(UiMessageBox, AReadWithoutReplyShowsTheTimeoutTextBeforeItFails) {
    const std::string silent = Environment("QVT_TEST_SILENT_COM");
    if (silent.empty()) GTEST_SKIP() << "QVT_TEST_SILENT_COM names no silent COM port";
    ASSERT_EQ(Qvt()->put_TimeOut(200), S_OK);
    const std::wstring line = L"COM:" + std::wstring(silent.begin(), silent.end());
    HostString name(line.c_str());
    ASSERT_EQ(Qvt()->Init(name.Get()), S_OK);
    ASSERT_EQ(Qvt()->put_MsgOn(1), S_OK);
    BoxSeen seen;
    std::thread watcher(CloseMessageBox, std::ref(seen));
    LONG value = 12345;
    EXPECT_EQ(Qvt()->get_ParDWord(1005, 0, &value), LINK_E_FAILED);
    watcher.join();
    EXPECT_EQ(value, 12345);
    SHORT code = 0;
    LONG timedOut = 0;
    HostString text;
    ASSERT_EQ(Qvt()->get_ErrorCode(&code), S_OK);
    ASSERT_EQ(Qvt()->get_ErrTimeOut(&timedOut), S_OK);
    ASSERT_EQ(Qvt()->get_ErrorString(text.Out()), S_OK);
    EXPECT_EQ(code, 111);
    EXPECT_EQ(timedOut, 1);
    ASSERT_FALSE(text.Text().empty()) << "QVT.ERR beside the module has no text for outcome 111";
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, Narrow(text.Text()));
}

class NoDisplay : public RegisteredQvtTest {
protected:
    void SetUp() override {
        if (HasDisplay()) GTEST_SKIP() << "DISPLAY is set: the windows would wait for a user";
        RegisteredQvtTest::SetUp();
    }
};

TEST_F(NoDisplay, ConfigChangesNothingAndShowMsgReturnsAtOnce) {
    ASSERT_EQ(Qvt()->put_Port(4), S_OK);
    ASSERT_EQ(Qvt()->put_TimeOut(-1), S_OK);
    EXPECT_EQ(Qvt()->Config(), S_OK);
    SHORT port = 0, timeout = 0;
    ASSERT_EQ(Qvt()->get_Port(&port), S_OK);
    ASSERT_EQ(Qvt()->get_TimeOut(&timeout), S_OK);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(timeout, -1);
    ASSERT_EQ(Qvt()->put_MsgOn(1), S_OK);
    EXPECT_EQ(Qvt()->ShowMsg(), S_OK);
}

} // namespace
} // namespace qvtdlltest
