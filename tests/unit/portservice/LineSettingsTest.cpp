// The rule that decides whether a serial device runs as the drive needs, from the facts each system reads
// back, and the recognition of a pseudo-terminal by its Unix path (under Wine, the file behind a port).
#include "portservice/LineSettings.h"

#include <gtest/gtest.h>

namespace {

using portservice::IsPseudoTerminalSlavePath;
using portservice::SettingsAcceptable;
using portservice::SettingsReadBack;

constexpr SettingsReadBack kAllKept{true, true, true, true, true};

TEST(LineSettings, OnlyAPseudoTerminalMayRunWithoutEvenParity) {
    struct Case {
        const char* name;
        SettingsReadBack kept;
        bool acceptedOnADevice;
        bool acceptedOnAPseudoTerminal;
    };
    auto without = [](bool SettingsReadBack::*fact) {
        SettingsReadBack kept = kAllKept;
        kept.*fact = false;
        return kept;
    };
    const Case cases[] = {
        {"everything kept", kAllKept, true, true},
        {"parity dropped or odd", without(&SettingsReadBack::evenParity), false, true},
        {"another rate", without(&SettingsReadBack::rate9600), false, false},
        {"7 data bits", without(&SettingsReadBack::eightDataBits), false, false},
        {"2 stop bits", without(&SettingsReadBack::oneStopBit), false, false},
        {"flow control or a cooked line", without(&SettingsReadBack::rawNoFlowControl), false, false},
        {"nothing kept", SettingsReadBack{}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsAcceptable(c.kept, false), c.acceptedOnADevice);
        EXPECT_EQ(SettingsAcceptable(c.kept, true), c.acceptedOnAPseudoTerminal);
    }
}

TEST(LineSettings, APseudoTerminalIsASlaveUnderDevPts) {
    struct Case {
        const char* path;
        bool pseudoTerminal;
    };
    const Case cases[] =
        {
            {"/dev/pts/0", true},     {"/dev/pts/17", true},
            {"/dev/pts/ptmx", false}, // the multiplexer that makes a master, not a line
            {"/dev/pts/", false},     {"/dev/ptmx", false},
            {"/dev/ttyS0", false},    {"/dev/ttyUSB0", false},
            {"/dev/pts/3/x", false},  {"/tmp/dev/pts/3", false},
            {"dev/pts/3", false},     {"", false},
        };
    for (const Case& c : cases)
        EXPECT_EQ(IsPseudoTerminalSlavePath(c.path), c.pseudoTerminal) << c.path;
}

} // namespace
