// DialogControls over a running dialog window: the dialog manager's own messages to its controls.
#pragma once

#include "platform/UserInterface.h"
#include "platform/com.h"

namespace platform {

class WindowDialogControls final : public DialogControls {
public:
    explicit WindowDialogControls(HWND dialog) : dialog_(dialog) {}

    void ResetComboContent(int comboId) override;
    int AddComboItem(int comboId, const std::string& text) override;
    void SetComboItemData(int comboId, int index, std::intptr_t data) override;
    std::intptr_t ComboItemData(int comboId, int index) override;
    int ComboItemCount(int comboId) override;
    void SetComboSelection(int comboId, int index) override;
    int ComboSelection(int comboId) override;
    void SetItemUnsigned(int id, std::uint32_t value) override;
    std::uint32_t ItemUnsigned(int id, bool* ok) override;
    void EndDialog(std::intptr_t result) override;

private:
    LRESULT SendToItem(int id, UINT message, WPARAM wParam, LPARAM lParam) const;

    HWND dialog_;
};

} // namespace platform
