#include "platform/UserInterface.h"

#include "platform/com.h"

namespace platform {

namespace {

UserInterface* overrideUi = nullptr;

} // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    if (overrideUi != nullptr) return overrideUi->ShowMessageBox(text, caption, style);
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
}

// The dialog from the template resource comes with the module's resources; until then it cannot be shown.
std::intptr_t RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic) {
    if (overrideUi != nullptr) return overrideUi->RunModalDialog(dialog, logic);
    return kDialogNotShown;
}

void SetUserInterfaceOverride(UserInterface* ui) {
    overrideUi = ui;
}

} // namespace platform
