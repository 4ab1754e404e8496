#include "link/QvtConfigDialog.h"

#include "link/QvtLink.h"

using platform::ControlKind;

const platform::DialogTemplate& QvtConfigDialog::Template() {
    static const platform::DialogTemplate dialog{
        kTemplateId,
        "Qvt config",
        {
            {ControlKind::PushButton, platform::kDialogOk, "OK"},
            {ControlKind::PushButton, platform::kDialogCancel, "Cancel"},
            {ControlKind::GroupBox, -1, " Communication "},
            {ControlKind::Label, -1, "Port"},
            {ControlKind::DropDownList, kPortListId, ""},
            {ControlKind::GroupBox, -1, " Protocol "},
            {ControlKind::Label, -1, "Timeout"},
            {ControlKind::EditBox, kTimeoutEditId, ""},
        }};
    return dialog;
}

std::intptr_t QvtConfigDialog::Run() {
    return platform::RunModalDialog(Template(), *this);
}

bool QvtConfigDialog::OnInitDialog(platform::DialogControls& controls) {
    controls.ResetComboContent(kPortListId);
    // COM1 unless the port code is one of the list's.
    int chosen = 0;
    int position = 0;
    for (const PortCodeRow& row : PortCodes) {
        const int index = controls.AddComboItem(kPortListId, row.name);
        if (index >= 0) controls.SetComboItemData(kPortListId, index, row.code);
        if (row.code == portCode_) chosen = position;
        ++position;
    }
    // The list is sorted, and COM1 to COM8 sort in the table's order, so the position is the item's index.
    if (controls.ComboItemCount(kPortListId) > 0) controls.SetComboSelection(kPortListId, chosen);
    controls.SetItemUnsigned(kTimeoutEditId, static_cast<std::uint32_t>(timeout_));
    return true;
}

void QvtConfigDialog::OnOK(platform::DialogControls& controls) {
    const int selected = controls.ComboSelection(kPortListId);
    if (selected >= 0) portCode_ = static_cast<std::int32_t>(controls.ComboItemData(kPortListId, selected));
    // Not a number gives 0; above 2147483647 the same bits as a negative number. Neither is refused.
    timeout_ = static_cast<std::int32_t>(controls.ItemUnsigned(kTimeoutEditId, nullptr));
    controls.EndDialog(platform::kDialogOk);
}

void QvtConfigDialog::OnCancel(platform::DialogControls& controls) {
    controls.EndDialog(platform::kDialogCancel);
}
