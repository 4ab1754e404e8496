// A user interface driven by a script, for tests: message boxes are recorded and answered at once, and each
// dialog plays the next queued script of user actions (choose a list item, type into an edit box, press a
// button, press Enter or Escape, close the window) against controls held in memory. What the dialog showed
// when it had been initialised is kept, so a test can check what the user would have seen.
#pragma once

#include "platform/MemoryDialogControls.h"
#include "platform/UserInterface.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ScriptedUserInterface : public platform::UserInterface {
public:
    struct MessageBoxCall {
        std::string text;
        std::string caption;
        unsigned style = 0;
        bool operator==(const MessageBoxCall&) const = default;
    };

    struct UserAction {
        enum class Kind { Select, Type, Press, Enter, Escape, Close };
        Kind kind;
        int id = 0;       // the control
        int index = 0;    // Select: the list item
        std::string text; // Type: replaces the edit box's text
    };
    static UserAction Select(int comboId, int index) {
        return {UserAction::Kind::Select, comboId, index, {}};
    }
    static UserAction Type(int editId, std::string text) {
        return {UserAction::Kind::Type, editId, 0, std::move(text)};
    }
    static UserAction Press(int buttonId) { return {UserAction::Kind::Press, buttonId, 0, {}}; }
    static UserAction Enter() { return {UserAction::Kind::Enter, 0, 0, {}}; }
    static UserAction Escape() { return {UserAction::Kind::Escape, 0, 0, {}}; }
    static UserAction Close() { return {UserAction::Kind::Close, 0, 0, {}}; }

    // The next dialog plays these actions; without a queued script a dialog cannot be shown. A script that
    // runs out before the dialog ends closes the window.
    void QueueDialog(std::vector<UserAction> actions) { scripts_.push_back(std::move(actions)); }
    void SetMessageBoxResult(int result) { messageBoxResult_ = result; }

    const std::vector<MessageBoxCall>& MessageBoxes() const { return messageBoxes_; }
    // The controls of the last dialog as OnInitDialog left them; none before the first dialog.
    const std::optional<platform::MemoryDialogControls>& ShownDialog() const { return shown_; }
    const std::vector<int>& DialogTemplates() const { return templates_; }

    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) override {
        messageBoxes_.push_back({text, caption, style});
        return messageBoxResult_;
    }

    std::intptr_t RunModalDialog(const platform::DialogTemplate& dialog,
                                 platform::DialogLogic& logic) override {
        templates_.push_back(dialog.resourceId);
        if (scripts_.empty()) return platform::kDialogNotShown;
        const std::vector<UserAction> actions = std::move(scripts_.front());
        scripts_.pop_front();

        platform::MemoryDialogControls controls(dialog);
        logic.OnInitDialog(controls);
        shown_ = controls;
        for (const UserAction& action : actions) {
            Play(action, controls, logic);
            if (controls.Ended()) return controls.Result();
        }
        logic.OnCancel(controls);
        return controls.Ended() ? controls.Result() : platform::kDialogNotShown;
    }

private:
    static void Play(const UserAction& action, platform::MemoryDialogControls& controls,
                     platform::DialogLogic& logic) {
        switch (action.kind) {
        case UserAction::Kind::Select:
            controls.SetComboSelection(action.id, action.index);
            break;
        case UserAction::Kind::Type:
            controls.SetText(action.id, action.text);
            break;
        case UserAction::Kind::Press:
            if (action.id == platform::kDialogOk) logic.OnOK(controls);
            if (action.id == platform::kDialogCancel) logic.OnCancel(controls);
            break;
        case UserAction::Kind::Enter: // the default button is OK
            logic.OnOK(controls);
            break;
        case UserAction::Kind::Escape:
        case UserAction::Kind::Close:
            logic.OnCancel(controls);
            break;
        }
    }

    std::deque<std::vector<UserAction>> scripts_;
    std::vector<MessageBoxCall> messageBoxes_;
    std::vector<int> templates_;
    std::optional<platform::MemoryDialogControls> shown_;
    int messageBoxResult_ = platform::kDialogOk;
};

} // namespace testsupport
