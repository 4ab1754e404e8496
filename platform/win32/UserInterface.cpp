#include "platform/UserInterface.h"

#include "platform/com.h"
#include "platform/win32/WindowDialogControls.h"

namespace platform {

namespace {

UserInterface* overrideUi = nullptr;

// Its address names the module whose dialog template resources are shown: the library's own.
const char moduleAnchor = 0;

HINSTANCE OwnModule() {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              &moduleAnchor, &module))
        return nullptr;
    return module;
}

// The dialog manager does the rest (focus, Enter and Escape, the close box, which it turns into IDCANCEL);
// only the three commands of the dialog's logic are handled here.
INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        WindowDialogControls controls(dialog);
        return reinterpret_cast<DialogLogic*>(lParam)->OnInitDialog(controls) ? TRUE : FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* logic = reinterpret_cast<DialogLogic*>(::GetWindowLongPtrA(dialog, DWLP_USER));
    if (logic == nullptr) return FALSE;
    WindowDialogControls controls(dialog);
    switch (LOWORD(wParam)) {
    case IDOK:
        logic->OnOK(controls);
        return TRUE;
    case IDCANCEL:
        logic->OnCancel(controls);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// Without a display (or a window station) MessageBoxA fails at once: -1 under Wine, 0 on Windows.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) {
    if (overrideUi != nullptr) return overrideUi->ShowMessageBox(text, caption, style);
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
}

// Modal over the calling thread's active window, if there is one; -1 when the dialog cannot be shown.
std::intptr_t RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic) {
    if (overrideUi != nullptr) return overrideUi->RunModalDialog(dialog, logic);
    HINSTANCE module = OwnModule();
    if (module == nullptr) return kDialogNotShown;
    return ::DialogBoxParamA(module, MAKEINTRESOURCEA(dialog.resourceId), ::GetActiveWindow(),
                             DialogProcedure, reinterpret_cast<LPARAM>(&logic));
}

void SetUserInterfaceOverride(UserInterface* ui) {
    overrideUi = ui;
}

} // namespace platform
