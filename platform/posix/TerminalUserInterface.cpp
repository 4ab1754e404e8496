#include "platform/posix/TerminalUserInterface.h"

#include "platform/MemoryDialogControls.h"
#include "platform/Text.h"

#include <cstdint>

namespace platform {

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The list item that an answer names: its text, or its position counted from 1; -1 for none.
int ItemNamed(const MemoryDialogControls::Combo& combo, const std::string& answer) {
    for (std::size_t i = 0; i < combo.items.size(); ++i)
        if (SameNameIgnoringCase(combo.items[i].text, answer)) return static_cast<int>(i);
    std::uint32_t position = 0;
    if (ParseDialogUnsigned(answer, position) && position >= 1 && position <= combo.items.size())
        return static_cast<int>(position) - 1;
    return -1;
}

} // namespace

bool TerminalUserInterface::ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(in_)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

int TerminalUserInterface::ShowMessageBox(const std::string& text, const std::string& caption, unsigned) {
    std::fprintf(out_, "%s: %s\n[Enter] ", caption.c_str(), text.c_str());
    std::fflush(out_);
    std::string line;
    ReadLine(line);
    return kDialogOk;
}

std::intptr_t TerminalUserInterface::RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic) {
    MemoryDialogControls controls(dialog);
    logic.OnInitDialog(controls);
    std::fprintf(out_, "%s\n", dialog.caption);

    // A label names the control that follows it.
    const char* label = "";
    std::string answer;
    for (const DialogControl& control : dialog.controls) {
        if (control.kind == ControlKind::Label) label = control.text;
        if (control.kind == ControlKind::DropDownList) {
            const MemoryDialogControls::Combo* combo = controls.FindCombo(control.id);
            for (std::size_t i = 0; i < combo->items.size(); ++i)
                std::fprintf(out_, "  %zu %s\n", i + 1, combo->items[i].text.c_str());
            for (;;) {
                const int selected = combo->selection;
                std::fprintf(out_, "%s [%s]: ", label,
                             selected >= 0 ? combo->items[static_cast<std::size_t>(selected)].text.c_str()
                                           : "");
                std::fflush(out_);
                if (!ReadLine(answer)) {
                    logic.OnCancel(controls);
                    return controls.Ended() ? controls.Result() : kDialogCancel;
                }
                answer = Trimmed(answer);
                if (answer.empty()) break;
                const int item = ItemNamed(*combo, answer);
                if (item >= 0) {
                    controls.SetComboSelection(control.id, item);
                    break;
                }
                std::fprintf(out_, "no such item: %s\n", answer.c_str());
            }
        }
        if (control.kind == ControlKind::EditBox) {
            std::fprintf(out_, "%s [%s]: ", label, controls.Text(control.id)->c_str());
            std::fflush(out_);
            if (!ReadLine(answer)) {
                logic.OnCancel(controls);
                return controls.Ended() ? controls.Result() : kDialogCancel;
            }
            // An empty answer keeps the text; anything else replaces it, as typing into the box would.
            if (!Trimmed(answer).empty()) controls.SetText(control.id, answer);
        }
    }

    for (;;) {
        std::fprintf(out_, "Accept? [Y/n] ");
        std::fflush(out_);
        const bool answered = ReadLine(answer);
        answer = Trimmed(answer);
        if (answered &&
            (answer.empty() || SameNameIgnoringCase(answer, "y") || SameNameIgnoringCase(answer, "yes")))
            logic.OnOK(controls);
        else if (!answered || SameNameIgnoringCase(answer, "n") || SameNameIgnoringCase(answer, "no"))
            logic.OnCancel(controls);
        if (controls.Ended()) return controls.Result();
        if (!answered) return kDialogCancel;
    }
}

} // namespace platform
