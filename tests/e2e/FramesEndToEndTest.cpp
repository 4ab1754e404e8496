// The bytes on the line, as the port service's frame trace records them: each request the engine sends
// and each reply the drive gives, a corrupted one included, byte for byte, between the line's open and
// close, each operation after the reset that clears the line for it.
#include "DriveFixture.h"
#include "platform/Environment.h"

#include <sstream>

namespace {

using e2e::DriveOnLine;

constexpr int kSuccess = QvtProtocol::kOutcomeSuccess;

class Frames : public DriveOnLine {
protected:
    // The trace's lines without their time stamps.
    std::vector<std::string> TracedFrames() const {
        std::istringstream text(testsupport::ReadFileBytes(trace_));
        std::vector<std::string> frames;
        for (std::string line; std::getline(text, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t space = line.find(' ');
            frames.push_back(space == std::string::npos ? line : line.substr(space + 1));
        }
        return frames;
    }

    testsupport::ScratchDir traceFolder_;
    std::filesystem::path trace_ = traceFolder_.Path() / "frames.txt";
};

TEST_F(Frames, RequestsAndRepliesCrossTheLineExactly) {
    const std::string trace = trace_.string();
    testsupport::ScopedEnv tracing("QVT_TRACE", trace.c_str());
    StartDrive({"--variant", "9", "--fault", "2:bad-check"}, 300);
    EXPECT_EQ(Read(1005).value, 0x0505);
    EXPECT_EQ(Read(1021).outcome, QvtProtocol::kOutcomeCheckError);
    EXPECT_EQ(Read(1022).value, 0x1616);
    EXPECT_EQ(Write(1040, 0x1234), kSuccess);
    const std::string line = "COM3 -> " + platform::GetEnv("QVT_PORT_COM3").value_or("?");
    StopDrive();

    const std::vector<std::string> expected = {
        "open " + line + " 9600 8E1",
        // register 5
        "reset",
        "put 05 00 00 05",
        "get 00 05 05 00",
        // register 21, the check byte spoilt by the drive: the line is drained before anything else goes
        "reset",
        "put 15 00 00 15",
        "get 00 15 15 01",
        "rejected",
        // register 22: nothing of the spoilt reply is left over
        "reset",
        "put 16 00 00 16",
        "get 00 16 16 00",
        // register 40 written, the drive echoes the value
        "reset",
        "put A8 34 12 8E",
        "get 00 34 12 26",
        "close " + line,
    };
    EXPECT_EQ(TracedFrames(), expected);
}

// A request the drive never heard costs its own operation and nothing more: the next operations send each
// of their frames once, a frame that begins with an entry select and a write among them, and succeed.
TEST_F(Frames, AfterARequestThatGotNoReplyEachFrameGoesOnce) {
    const std::string trace = trace_.string();
    testsupport::ScopedEnv tracing("QVT_TRACE", trace.c_str());
    StartDrive({"--variant", "9", "--fault", "1:no-reply"}, 300);
    EXPECT_EQ(Read(1005).outcome, QvtProtocol::kOutcomeNoReply);
    EXPECT_EQ(Read(1130).value, 0x0B00);
    EXPECT_EQ(Write(1040, 0x1234), kSuccess);
    EXPECT_EQ(Read(1022).value, 0x1616);
    const std::string line = "COM3 -> " + platform::GetEnv("QVT_PORT_COM3").value_or("?");
    StopDrive();

    const std::vector<std::string> expected = {
        "open " + line + " 9600 8E1",
        "reset",
        "put 05 00 00 05",
        "get timeout",
        "reset",
        "put 9A 00 00 9A",
        "get 00 00 00 00",
        "put 0B 00 00 0B",
        "get 00 00 0B 0B",
        "reset",
        "put A8 34 12 8E",
        "get 00 34 12 26",
        "reset",
        "put 16 00 00 16",
        "get 00 16 16 00",
        "close " + line,
    };
    EXPECT_EQ(TracedFrames(), expected);
}

} // namespace
