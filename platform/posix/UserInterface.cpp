#include "platform/UserInterface.h"

#include "platform/Environment.h"
#include "platform/posix/TerminalUserInterface.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// No window system: the dialog cannot be shown and a message box returns at once.
class NoUserInterface : public UserInterface {
public:
    int ShowMessageBox(const std::string&, const std::string&, unsigned) override { return 0; }
    std::intptr_t RunModalDialog(const DialogTemplate&, DialogLogic&) override { return kDialogNotShown; }
};

UserInterface* overrideUi = nullptr;

UserInterface& SystemUserInterface() {
    static NoUserInterface none;
    static TerminalUserInterface terminal(stdin, stderr);
    const std::optional<std::string> chosen = GetEnv("QVT_UI");
    if (chosen) return *chosen == "terminal" ? static_cast<UserInterface&>(terminal) : none;
    return isatty(STDIN_FILENO) ? static_cast<UserInterface&>(terminal) : none;
}

UserInterface& Current() {
    return overrideUi != nullptr ? *overrideUi : SystemUserInterface();
}

} // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    return Current().ShowMessageBox(text, caption, style);
}

std::intptr_t RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic) {
    return Current().RunModalDialog(dialog, logic);
}

void SetUserInterfaceOverride(UserInterface* ui) {
    overrideUi = ui;
}

} // namespace platform
