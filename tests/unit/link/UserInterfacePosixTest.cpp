// The user interfaces of a system without a window system: the one chosen by QVT_UI, and the terminal's
// prompts driven through its streams.
#include "LinkFixture.h"
#include "link/QvtConfigDialog.h"
#include "platform/posix/TerminalUserInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace linktest {
namespace {

// The terminal reads answers from a string and writes its prompts into another.
class TerminalScript {
public:
    explicit TerminalScript(const std::string& answers)
        : answers_(answers), in_(fmemopen(answers_.data(), answers_.size(), "r")),
          out_(open_memstream(&written_, &writtenSize_)) {}
    ~TerminalScript() {
        std::fclose(in_);
        std::fclose(out_);
        std::free(written_);
    }
    platform::TerminalUserInterface ui() { return platform::TerminalUserInterface(in_, out_); }
    std::string Written() {
        std::fflush(out_);
        return std::string(written_, writtenSize_);
    }

private:
    std::string answers_;
    std::FILE* in_;
    char* written_ = nullptr;
    std::size_t writtenSize_ = 0;
    std::FILE* out_;
};

TEST(TerminalUserInterface, TheDialogPromptsForEachControlAndEndsAsAnswered) {
    const struct {
        const char* name;
        const char* answers;
        std::intptr_t result;
        std::int32_t port;
        std::int32_t timeout;
    } cases[] = {
        {"COM5 by name, 2500, accept", "com5\n2500\ny\n", 1, 9, 2500},
        {"COM8 by position, keep the timeout, accept with Enter", "8\n\n\n", 1, 12, 1000},
        {"keep everything, decline", "\n\nn\n", 2, 4, 1000},
        {"an unknown port is asked again", "COM9\n2\n\ny\n", 1, 2, 1000},
        {"end of input cancels", "COM5\n", 2, 4, 1000},
        {"a timeout that is no number", "\nabc\nyes\n", 1, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScript terminal(c.answers);
        auto ui = terminal.ui();
        QvtConfigDialog dialog(4, 1000);
        EXPECT_EQ(ui.RunModalDialog(QvtConfigDialog::Template(), dialog), c.result);
        if (c.result == 1) {
            EXPECT_EQ(dialog.PortCode(), c.port);
            EXPECT_EQ(dialog.Timeout(), c.timeout);
        }
        const std::string written = terminal.Written();
        EXPECT_EQ(written.rfind("Qvt config\n  1 COM1\n", 0), 0u) << written;
        EXPECT_NE(written.find("Port [COM3]: "), std::string::npos) << written;
    }
}

TEST(TerminalUserInterface, AMessageBoxWaitsForEnter) {
    TerminalScript terminal("\n");
    auto ui = terminal.ui();
    EXPECT_EQ(ui.ShowMessageBox("No reply in time", "Qvt", 0x30), 1);
    EXPECT_EQ(terminal.Written(), "Qvt: No reply in time\n[Enter] ");
}

// The system's user interface, without an override: QVT_UI=none cannot show the dialog.
class NoUserInterface : public LinkTest {
protected:
    NoUserInterface() { platform::SetUserInterfaceOverride(nullptr); }
    testsupport::ScopedEnv choice{"QVT_UI", "none"};
};

TEST_F(NoUserInterface, TheDialogChangesNothingAndTheMessageBoxReturnsAtOnce) {
    ASSERT_EQ(link->put_Port(8), S_OK);
    ASSERT_EQ(link->put_TimeOut(321), S_OK);
    EXPECT_EQ(link->Config(), S_OK);
    SHORT port = 0;
    SHORT timeout = 0;
    EXPECT_EQ(link->get_Port(&port), S_OK);
    EXPECT_EQ(link->get_TimeOut(&timeout), S_OK);
    EXPECT_EQ(port, 8);
    EXPECT_EQ(timeout, 321);
    ASSERT_EQ(link->put_MsgOn(1), S_OK);
    EXPECT_EQ(link->ShowMsg(), S_OK);
    EXPECT_EQ(platform::ShowMessageBox("text", "Qvt", 0x30), 0);
}

} // namespace
} // namespace linktest
