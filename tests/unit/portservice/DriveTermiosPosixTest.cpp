// What the open asks of a serial device, seen before the device has a say: a pseudo-terminal drops
// parity, so the read-back in the line tests cannot show that even parity was asked for.
#include "portservice/posix/DriveTermios.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using portservice::DriveLineRequest;
using portservice::ReadBack;
using portservice::SettingsAcceptable;

termios WithEveryBitSet() {
    termios settings;
    std::memset(&settings, 0xFF, sizeof settings);
    return settings;
}

termios Cooked() {
    termios settings{};
    settings.c_iflag = ICRNL | IXON | IXOFF | IGNPAR | PARMRK | ISTRIP;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS7 | CSTOPB | PARENB | PARODD | CRTSCTS | CREAD;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 5;
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    return settings;
}

TEST(DriveTermios, TheRequestIsTheDrivesFormatWhateverTheDeviceHadBefore) {
    const struct {
        const char* name;
        termios before;
    } cases[] = {
        {"all clear", termios{}},
        {"every bit set", WithEveryBitSet()},
        {"a cooked line, odd parity, 7 bits, 2 stop bits, flow control", Cooked()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const termios asked = DriveLineRequest(c.before);
        // Even parity, and parity errors seen rather than ignored or marked.
        EXPECT_EQ(asked.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB));
        EXPECT_EQ(asked.c_iflag & (INPCK | IGNPAR | PARMRK), static_cast<tcflag_t>(INPCK));
        EXPECT_EQ(asked.c_cflag & (CSIZE | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(asked.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(asked.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(asked.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(asked.c_oflag & OPOST, 0u);
        EXPECT_EQ(asked.c_cc[VMIN], 0);
        EXPECT_EQ(asked.c_cc[VTIME], 0);
        EXPECT_EQ(::cfgetispeed(&asked), static_cast<speed_t>(B9600));
        EXPECT_EQ(::cfgetospeed(&asked), static_cast<speed_t>(B9600));
        // A device that keeps all of it passes the open's own judgement, also when it is no pseudo-terminal.
        EXPECT_TRUE(SettingsAcceptable(ReadBack(asked), false));
    }
}

} // namespace
