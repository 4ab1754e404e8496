#include "portservice/SystemLines.h"

#include <gtest/gtest.h>

namespace {

TEST(PortMapPosix, ComPortsAreTheSerialDevicesCountedFromZero) {
    EXPECT_EQ(portservice::DefaultDeviceFor(1), "/dev/ttyS0");
    EXPECT_EQ(portservice::DefaultDeviceFor(3), "/dev/ttyS2");
    EXPECT_EQ(portservice::DefaultDeviceFor(12), "/dev/ttyS11");
}

} // namespace
