// The library's two windows: the message box that reports an outcome and the modal configuration dialog.
// The dialog's behaviour is written once against DialogControls, the dialog manager's view of its controls
// by identifier; Windows drives it from the dialog template resource, other systems from a back-end of
// their own, chosen with the environment variable QVT_UI:
//   none      the dialog cannot be shown (result -1); a message box returns at once (result 0).
//   terminal  prompts for each control on the terminal, reading the answers from standard input.
// Without QVT_UI, terminal when standard input is a terminal, none otherwise. A test puts a user interface
// of its own in front of the system's with SetUserInterfaceOverride (tests/support/ScriptedUserInterface.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Dialog results and the push buttons that end a dialog with them.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;
inline constexpr std::intptr_t kDialogNotShown = -1;

// The message box style of an OK button with the exclamation icon.
inline constexpr unsigned kMessageBoxOkExclamation = 0x30;

// A drop-down list keeps its items sorted, as the dialog's combo box does.
enum class ControlKind { PushButton, GroupBox, Label, DropDownList, EditBox };

struct DialogControl {
    ControlKind kind;
    int id; // -1 for controls that are never addressed
    const char* text;
};

// What a back-end needs to show a dialog: the resource that Windows loads by number, and the same dialog
// as data, in tab order, for back-ends that draw it themselves.
struct DialogTemplate {
    int resourceId;
    const char* caption;
    std::vector<DialogControl> controls;
};

// The controls of a dialog that is running, addressed by identifier. Combo box indexes count from 0; -1
// is "no item".
class DialogControls {
public:
    virtual ~DialogControls() = default;

    virtual void ResetComboContent(int comboId) = 0;
    // The index of the new item, or -1 when it could not be added.
    virtual int AddComboItem(int comboId, const std::string& text) = 0;
    virtual void SetComboItemData(int comboId, int index, std::intptr_t data) = 0;
    virtual std::intptr_t ComboItemData(int comboId, int index) = 0;
    virtual int ComboItemCount(int comboId) = 0;
    virtual void SetComboSelection(int comboId, int index) = 0;
    virtual int ComboSelection(int comboId) = 0;

    // The text of a control as an unsigned decimal number, as the dialog manager writes and reads it:
    // reading gives false and 0 for a text that is no such number.
    virtual void SetItemUnsigned(int id, std::uint32_t value) = 0;
    virtual std::uint32_t ItemUnsigned(int id, bool* ok) = 0;

    // Ends the modal loop; the dialog returns result.
    virtual void EndDialog(std::intptr_t result) = 0;
};

// The behaviour of a dialog: the handlers the dialog manager calls.
class DialogLogic {
public:
    virtual ~DialogLogic() = default;
    // true lets the dialog manager give the focus to the first control that takes it.
    virtual bool OnInitDialog(DialogControls& controls) = 0;
    // The OK command: button 1 or the Enter key.
    virtual void OnOK(DialogControls& controls) = 0;
    // The Cancel command: button 2, the Escape key or the close box.
    virtual void OnCancel(DialogControls& controls) = 0;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // The button that closed the box; 0 or -1 when the box was not shown.
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
    // Runs the dialog modally: the result passed to EndDialog, or kDialogNotShown.
    virtual std::intptr_t RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic) = 0;
};

// Through the override when one is set, else the system's (or the back-end that QVT_UI names).
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style);
std::intptr_t RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic);

// ui null goes back to the system's. The caller keeps ui alive while it is set.
void SetUserInterfaceOverride(UserInterface* ui);

} // namespace platform
