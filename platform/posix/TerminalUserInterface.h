// The user interface of a terminal: a message box is a line of text that waits for Enter, and a dialog is a
// series of prompts, one for each list and edit box, followed by the question whether to accept.
#pragma once

#include "platform/UserInterface.h"

#include <cstdio>

namespace platform {

class TerminalUserInterface : public UserInterface {
public:
    // The streams stay the caller's.
    TerminalUserInterface(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    std::intptr_t RunModalDialog(const DialogTemplate& dialog, DialogLogic& logic) override;

private:
    // One line without its end; false at the end of the input.
    bool ReadLine(std::string& line);

    std::FILE* in_;
    std::FILE* out_;
};

} // namespace platform
