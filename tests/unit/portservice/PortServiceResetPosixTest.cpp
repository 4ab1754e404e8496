// An operation's Reset throws away what is waiting: after a frame taken cleanly nothing is owed, so it only
// asks the line whether anything came and purges only then; after anything else (a request whose reply was
// not received, a plain Get, a receive that failed) whatever waits on the line is still discarded before the
// next request. The test plays the drive on the master side of a pseudo-terminal.
#include "platform/Text.h"
#include "port/IPortFrames.h"
#include "portservice/PortService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using portservice::PortService;
using Bytes = std::vector<std::uint8_t>;

const BYTE kRequest[4] = {0x05, 0x00, 0x00, 0x05};
const Bytes kStale{0x00, 0x11, 0x11, 0x00};
const Bytes kFresh{0x00, 0x22, 0x00, 0x22};

class ResetOnALine : public ::testing::Test {
public:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        mapping_.emplace("QVT_PORT_COM3", name);
        ASSERT_EQ(service_.Open(platform::AsOleText(u"COM:3,9600,E,8,1")), S_OK);
    }
    void TearDown() override {
        service_.Close();
        ::close(master_);
        ::close(slave_);
    }

    void DriveSends(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The pseudo-terminal hands the bytes to the line's queue a little later.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int queued = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
            ASSERT_EQ(::ioctl(slave_, FIONREAD, &queued), 0);
            if (queued >= static_cast<int>(bytes.size())) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the bytes did not reach the line";
    }
    // What the service sent, read from the master side, which blocks: only when poll says it is there.
    void DropWhatWasSent() {
        std::uint8_t sent[64];
        pollfd watched{master_, POLLIN, 0};
        while (::poll(&watched, 1, 20) > 0 && ::read(master_, sent, sizeof sent) > 0) {
        }
    }
    // A clean exchange: the request, its reply at once, the frame taken.
    void CleanExchange() {
        ASSERT_EQ(service_.Reset(), S_OK);
        ASSERT_EQ(service_.Put(kRequest, 4), S_OK);
        DriveSends(kFresh);
        BYTE reply[4] = {};
        ASSERT_EQ(service_.GetFrame(reply, 4, 2000), S_OK);
        DropWhatWasSent();
    }
    // The next operation: its reply is the fresh one, never the stale bytes that waited before it.
    void NextOperationGetsItsOwnReply() {
        ASSERT_EQ(service_.Reset(), S_OK);
        ASSERT_EQ(service_.Put(kRequest, 4), S_OK);
        DriveSends(kFresh);
        BYTE reply[4] = {};
        ASSERT_EQ(service_.GetFrame(reply, 4, 2000), S_OK);
        EXPECT_EQ(Bytes(reply, reply + 4), kFresh);
    }

    int master_ = -1;
    int slave_ = -1;
    std::optional<testsupport::ScopedEnv> mapping_;
    PortService service_;
};

TEST_F(ResetOnALine, WhatWaitsAfterAnythingButAFrameTakenCleanlyIsThrownAway) {
    const struct {
        const char* name;
        std::function<void(ResetOnALine&)> before;
    } cases[] = {
        {"a request whose reply was never received",
         [](ResetOnALine& test) {
             test.CleanExchange();
             ASSERT_EQ(test.service_.Put(kRequest, 4), S_OK);
         }},
        {"a plain Get, which may leave more of a reply behind",
         [](ResetOnALine& test) {
             test.CleanExchange();
             ASSERT_EQ(test.service_.Put(kRequest, 4), S_OK);
             test.DriveSends(kFresh);
             BYTE reply[4] = {};
             ASSERT_EQ(test.service_.Get(reply, 4, 2000), S_OK);
         }},
        {"a receive that got no frame",
         [](ResetOnALine& test) {
             test.CleanExchange();
             ASSERT_EQ(test.service_.Put(kRequest, 4), S_OK);
             BYTE reply[4] = {};
             ASSERT_EQ(test.service_.GetFrame(reply, 4, 5), PortService::kTimeout);
         }},
        {"a frame handed back as bad",
         [](ResetOnALine& test) {
             test.CleanExchange();
             ASSERT_EQ(test.service_.RejectFrame(), S_OK);
         }},
        {"a line just opened", [](ResetOnALine&) {}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        item.before(*this);
        DropWhatWasSent();
        DriveSends(kStale);
        NextOperationGetsItsOwnReply();
        DropWhatWasSent();
        service_.Close();
        ASSERT_EQ(service_.Open(platform::AsOleText(u"COM:3,9600,E,8,1")), S_OK);
    }
}

TEST_F(ResetOnALine, NoiseBetweenOperationsIsThrownAwayAlsoAfterAFrameTakenCleanly) {
    // After a clean frame the drive owes nothing, so what comes before the next operation can only be
    // noise; a burst of a frame's length whose check byte happens to hold would otherwise be taken for the
    // next reply, which is still on its way.
    for (const Bytes& noise : {Bytes{0x5A}, kStale}) {
        SCOPED_TRACE(::testing::PrintToString(noise));
        CleanExchange();
        DriveSends(noise);
        ASSERT_EQ(service_.Reset(), S_OK);
        int queued = -1;
        ASSERT_EQ(::ioctl(slave_, FIONREAD, &queued), 0);
        EXPECT_EQ(queued, 0);
        NextOperationGetsItsOwnReply();
        DropWhatWasSent();
    }
}

TEST_F(ResetOnALine, AClosedLineIsNotOpenAlsoRightAfterACleanExchange) {
    CleanExchange();
    service_.Close();
    EXPECT_EQ(service_.Reset(), PortService::kNotOpen);
    EXPECT_EQ(service_.Put(kRequest, 4), PortService::kNotOpen);
}

// CComPort tells a garbled receive (the engine's check-byte outcome) and an unsure one (a read sent again)
// from any other failure by their codes alone, so each must be the code of nothing else the service returns.
TEST(PortServiceResults, GarbledAndUnsureAreTheCodesOfNoOtherFailure) {
    const HRESULT others[] = {
        PortService::kBadLineDefinition, PortService::kBadEndpoint,   PortService::kCannotOpen,
        PortService::kLineInUse,         PortService::kNotOpen,       PortService::kTimeout,
        PortService::kLineFailed,        PortService::kNoSuchDevice,  PortService::kNotALine,
        PortService::kBadSettings,       PortService::kConnectFailed, PortService::kAccessDenied};
    for (const HRESULT other : others) {
        EXPECT_NE(other, PORT_E_GARBLED) << std::hex << other;
        EXPECT_NE(other, PORT_E_UNSURE) << std::hex << other;
    }
    EXPECT_NE(PORT_E_GARBLED, PORT_E_UNSURE);
}

} // namespace
