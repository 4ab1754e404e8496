#include "portservice/PortMap.h"
#include "portservice/SystemLines.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using portservice::PortMap;

TEST(PortMap, SettingsFileLinesMapTheirPortOnly) {
    const char* settings = "# drives on the bench\r\n"
                           "; another comment\n"
                           "\n"
                           "COM1=/dev/ttyUSB0\r\n"
                           "  com3 =  tcp://10.0.0.5:4001  \r\n"
                           "COM3=/dev/ttyS9\n"
                           "COM30=/dev/pts/30\n"
                           "COM4\n"
                           "COM5=\n"
                           "COM7=/dev/ttyUSB7";
    struct Case {
        int port;
        const char* mapped;
    };
    const Case cases[] = {
        {1, "/dev/ttyUSB0"},        // CR before the line end dropped
        {3, "tcp://10.0.0.5:4001"}, // name without case, spaces trimmed, first line wins
        {30, "/dev/pts/30"},        // COM3 is not a prefix match of COM30
        {4, ""},                    // no '='
        {5, ""},                    // empty value
        {7, "/dev/ttyUSB7"},        // last line without a line end
        {2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(PortMap::LookUpSettings(settings, c.port), c.mapped);
    }
}

TEST(PortMap, EnvironmentBeatsSettingsFileBeatsSystemDefault) {
    testsupport::ScratchDir scratch;
    const auto file = scratch.Write("ports.txt", "COM2=/dev/ttyUSB1\nCOM3=/dev/ttyUSB2\n");
    testsupport::ScopedEnv settings("QVT_PORTS_FILE", file.string().c_str());
    testsupport::ScopedEnv com3("QVT_PORT_COM3", "tcp://127.0.0.1:4000");
    testsupport::ScopedEnv com4("QVT_PORT_COM4", nullptr);

    EXPECT_EQ(PortMap::EndpointTextFor(3), "tcp://127.0.0.1:4000");
    EXPECT_EQ(PortMap::EndpointTextFor(2), "/dev/ttyUSB1");
    EXPECT_EQ(PortMap::EndpointTextFor(4), portservice::DefaultDeviceFor(4));
    {
        testsupport::ScopedEnv empty("QVT_PORT_COM2", "");
        EXPECT_EQ(PortMap::EndpointTextFor(2), "/dev/ttyUSB1") << "an empty variable maps nothing";
    }
    testsupport::ScopedEnv missing("QVT_PORTS_FILE", (scratch.Path() / "absent.txt").string().c_str());
    EXPECT_EQ(PortMap::EndpointTextFor(2), portservice::DefaultDeviceFor(2));
}

} // namespace
