// A line handed over through IPortLines: taken by the next Open of its port on the thread that handed it,
// opened under the name given, and nowhere else: not by another thread's Open of that port, not by an
// Open of another port, not twice, not after ForgetLine.
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "port/IPortLines.h"
#include "portservice/PortService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using portservice::PortService;

// The devices the service was asked to open, in order; none of them opens.
std::vector<std::string> asked;

std::unique_ptr<portservice::Line> NoDevice(const portservice::Endpoint& endpoint,
                                            portservice::OpenFailure& failure, std::string&,
                                            std::chrono::milliseconds) {
    asked.push_back(endpoint.device);
    failure = portservice::OpenFailure::NotFound;
    return nullptr;
}

// Why the line did not open, as the service posted it on this thread.
std::string OpenCom(PortService& service, int port) {
    const std::u16string text = platform::AnsiToWide("COM:" + std::to_string(port) + ",9600,E,8,1");
    EXPECT_EQ(service.Open(platform::AsOleText(text.c_str())), PortService::kNoSuchDevice);
    return platform::WideToAnsi(platform::TakeErrorDescription());
}

TEST(HandedLine, TheNextOpenOfItsPortOnItsThreadOpensItUnderItsNameAndTracesWhereItSays) {
    testsupport::ScopedEnv com7("QVT_PORT_COM7", "/dev/qvt-mapped-7");
    testsupport::ScopedEnv com8("QVT_PORT_COM8", "/dev/qvt-mapped-8");
    testsupport::ScopedEnv noFile("QVT_PORTS_FILE", nullptr);
    testsupport::ScopedEnv noTrace("QVT_TRACE", nullptr);
    testsupport::ScratchDir scratch;
    const std::string trace = (scratch.Path() / "handed.trace").string();
    asked.clear();
    PortService service(NoDevice);
    IPortLines& lines = service;
    const std::u16string traceText = platform::AnsiToWide(trace);
    ASSERT_EQ(lines.HandLine(8, platform::AsOleText(u"/dev/qvt-handed;think=20"),
                             platform::AsOleText(u"the press"), platform::AsOleText(traceText.c_str())),
              S_OK);

    std::string otherThread;
    std::thread([&otherThread] {
        PortService other(NoDevice);
        otherThread = OpenCom(other, 8);
    }).join();
    EXPECT_EQ(otherThread, "COM8 -> /dev/qvt-mapped-8: no such device");
    EXPECT_EQ(OpenCom(service, 7), "COM7 -> /dev/qvt-mapped-7: no such device");
    EXPECT_EQ(OpenCom(service, 8), "the press: no such device");
    EXPECT_EQ(OpenCom(service, 8), "COM8 -> /dev/qvt-mapped-8: no such device") << "taken only once";

    ASSERT_EQ(lines.HandLine(8, platform::AsOleText(u"/dev/qvt-handed"), platform::AsOleText(u"the press"),
                             nullptr),
              S_OK);
    EXPECT_EQ(lines.ForgetLine(), S_OK);
    EXPECT_EQ(OpenCom(service, 8), "COM8 -> /dev/qvt-mapped-8: no such device") << "forgotten";

    const std::vector<std::string> expected = {"/dev/qvt-mapped-8", "/dev/qvt-mapped-7", "/dev/qvt-handed",
                                               "/dev/qvt-mapped-8", "/dev/qvt-mapped-8"};
    EXPECT_EQ(asked, expected);
    const std::string traced = testsupport::ReadFileBytes(trace);
    EXPECT_NE(traced.find(" open failed the press: no such device\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("mapped"), std::string::npos) << "the other opens traced there:\n" << traced;
}

} // namespace
