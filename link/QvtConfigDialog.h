// QvtConfigDialog: the small modal dialog in which a user chooses the port and the reply timeout. It works
// on copies of the object's settings; the object takes them back only when the dialog was not cancelled.
#pragma once

#include "platform/UserInterface.h"

#include <cstdint>

class QvtConfigDialog : public platform::DialogLogic {
public:
    static constexpr int kTemplateId = 102;
    static constexpr int kPortListId = 201;
    static constexpr int kTimeoutEditId = 202;

    QvtConfigDialog(std::int32_t portCode, std::int32_t timeout) : portCode_(portCode), timeout_(timeout) {}

    // The dialog as the dialog manager shows it; the same as template resource 102 of the module.
    static const platform::DialogTemplate& Template();

    // Runs the dialog modally: kDialogOk, kDialogCancel, or kDialogNotShown.
    std::intptr_t Run();

    bool OnInitDialog(platform::DialogControls& controls) override;
    void OnOK(platform::DialogControls& controls) override;
    void OnCancel(platform::DialogControls& controls) override;

    std::int32_t PortCode() const { return portCode_; }
    std::int32_t Timeout() const { return timeout_; }

private:
    std::int32_t portCode_;
    std::int32_t timeout_;
};
