// The controls of a dialog held in memory, for back-ends that draw the dialog themselves (the terminal) or
// not at all (the scripted one of the tests). Combo boxes and edit boxes behave as the dialog manager's:
// a drop-down list inserts in sorted order, a selection outside the items clears it, and reading an edit
// box as a number follows GetDlgItemInt without sign.
#pragma once

#include "platform/UserInterface.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Blanks around the digits are allowed; anything else, no digit at all or a value above 4294967295 is no
// number.
inline bool ParseDialogUnsigned(const std::string& text, std::uint32_t& value) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    std::uint64_t number = 0;
    const std::size_t firstDigit = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (number > 0xFFFFFFFFu) return false;
    }
    if (at == firstDigit) return false;
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at != text.size()) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

class MemoryDialogControls : public DialogControls {
public:
    struct ComboItem {
        std::string text;
        std::intptr_t data = 0;
    };
    struct Combo {
        std::vector<ComboItem> items;
        int selection = -1;
    };

    explicit MemoryDialogControls(const DialogTemplate& dialog) {
        for (const DialogControl& control : dialog.controls) {
            if (control.kind == ControlKind::DropDownList) combos_[control.id];
            if (control.kind == ControlKind::EditBox) texts_[control.id];
        }
    }

    void ResetComboContent(int comboId) override {
        if (Combo* combo = FindCombo(comboId)) *combo = Combo{};
    }
    int AddComboItem(int comboId, const std::string& text) override {
        Combo* combo = FindCombo(comboId);
        if (combo == nullptr) return -1;
        const auto place = std::find_if(combo->items.begin(), combo->items.end(),
                                        [&](const ComboItem& item) { return LessNoCase(text, item.text); });
        const int index = static_cast<int>(place - combo->items.begin());
        combo->items.insert(place, ComboItem{text, 0});
        if (combo->selection >= index) ++combo->selection;
        return index;
    }
    void SetComboItemData(int comboId, int index, std::intptr_t data) override {
        if (ComboItem* item = FindItem(comboId, index)) item->data = data;
    }
    std::intptr_t ComboItemData(int comboId, int index) override {
        const ComboItem* item = FindItem(comboId, index);
        return item != nullptr ? item->data : -1;
    }
    int ComboItemCount(int comboId) override {
        const Combo* combo = FindCombo(comboId);
        return combo != nullptr ? static_cast<int>(combo->items.size()) : -1;
    }
    void SetComboSelection(int comboId, int index) override {
        if (Combo* combo = FindCombo(comboId))
            combo->selection = FindItem(comboId, index) != nullptr ? index : -1;
    }
    int ComboSelection(int comboId) override {
        const Combo* combo = FindCombo(comboId);
        return combo != nullptr ? combo->selection : -1;
    }

    void SetItemUnsigned(int id, std::uint32_t value) override { SetText(id, std::to_string(value)); }
    std::uint32_t ItemUnsigned(int id, bool* ok) override {
        std::uint32_t value = 0;
        const auto text = texts_.find(id);
        const bool parsed = text != texts_.end() && ParseDialogUnsigned(text->second, value);
        if (ok != nullptr) *ok = parsed;
        return parsed ? value : 0;
    }

    void EndDialog(std::intptr_t result) override {
        ended_ = true;
        result_ = result;
    }

    // What the user sees and does.
    const Combo* FindCombo(int comboId) const {
        const auto found = combos_.find(comboId);
        return found != combos_.end() ? &found->second : nullptr;
    }
    Combo* FindCombo(int comboId) {
        const auto found = combos_.find(comboId);
        return found != combos_.end() ? &found->second : nullptr;
    }
    // The text of an edit box, or null for an identifier that names none.
    const std::string* Text(int id) const {
        const auto found = texts_.find(id);
        return found != texts_.end() ? &found->second : nullptr;
    }
    void SetText(int id, std::string text) {
        const auto found = texts_.find(id);
        if (found != texts_.end()) found->second = std::move(text);
    }
    bool Ended() const { return ended_; }
    std::intptr_t Result() const { return result_; }

private:
    // Combo boxes sort without regard to case.
    static bool LessNoCase(const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
    ComboItem* FindItem(int comboId, int index) {
        Combo* combo = FindCombo(comboId);
        if (combo == nullptr || index < 0 || index >= static_cast<int>(combo->items.size())) return nullptr;
        return &combo->items[static_cast<std::size_t>(index)];
    }

    std::map<int, Combo> combos_;
    std::map<int, std::string> texts_;
    bool ended_ = false;
    std::intptr_t result_ = kDialogNotShown;
};

} // namespace platform
