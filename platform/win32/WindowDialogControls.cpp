#include "platform/win32/WindowDialogControls.h"

namespace platform {

namespace {

// CB_ERR and CB_ERRSPACE both mean the list did not answer with an item.
int ItemIndex(LRESULT answer) {
    return answer < 0 ? -1 : static_cast<int>(answer);
}

} // namespace

LRESULT WindowDialogControls::SendToItem(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessageA(dialog_, id, message, wParam, lParam);
}

void WindowDialogControls::ResetComboContent(int comboId) {
    SendToItem(comboId, CB_RESETCONTENT, 0, 0);
}

int WindowDialogControls::AddComboItem(int comboId, const std::string& text) {
    return ItemIndex(SendToItem(comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

void WindowDialogControls::SetComboItemData(int comboId, int index, std::intptr_t data) {
    SendToItem(comboId, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

std::intptr_t WindowDialogControls::ComboItemData(int comboId, int index) {
    return static_cast<std::intptr_t>(SendToItem(comboId, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

int WindowDialogControls::ComboItemCount(int comboId) {
    return ItemIndex(SendToItem(comboId, CB_GETCOUNT, 0, 0));
}

void WindowDialogControls::SetComboSelection(int comboId, int index) {
    SendToItem(comboId, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int WindowDialogControls::ComboSelection(int comboId) {
    return ItemIndex(SendToItem(comboId, CB_GETCURSEL, 0, 0));
}

void WindowDialogControls::SetItemUnsigned(int id, std::uint32_t value) {
    ::SetDlgItemInt(dialog_, id, value, FALSE);
}

std::uint32_t WindowDialogControls::ItemUnsigned(int id, bool* ok) {
    BOOL translated = FALSE;
    const UINT value = ::GetDlgItemInt(dialog_, id, &translated, FALSE);
    if (ok != nullptr) *ok = translated != FALSE;
    return translated ? value : 0;
}

void WindowDialogControls::EndDialog(std::intptr_t result) {
    ::EndDialog(dialog_, static_cast<INT_PTR>(result));
}

} // namespace platform
