// An engine on a line whose far end is a scripted port service: the tests queue the drive's replies and
// compare every call that reached the service, frame by frame, with what they expect.
#pragma once

#include "data/SData.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"
#include "support/ScriptedPortService.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace protocoltest {

using Bytes = std::vector<std::uint8_t>;
using testsupport::CallLog;
using testsupport::Frame;
using testsupport::GetCall;
using testsupport::PutCall;
using testsupport::ResetCall;

inline constexpr unsigned short kTestTimeout = 750;

// A reply of a drive that accepts the request and answers the data word low, high.
inline Bytes Word(std::uint8_t low, std::uint8_t high) {
    return Frame(0x00, low, high);
}
// In a script: no reply within the timeout.
inline const Bytes kTimeout{};

// Replies in order; an empty entry stands for no reply.
inline void Queue(testsupport::ScriptedPortService& service, const std::vector<Bytes>& replies) {
    for (const Bytes& reply : replies) {
        if (reply.empty())
            service.QueueTimeout();
        else
            service.QueueReply(reply);
    }
}

// What the service sees for one operation: the reset, then each request followed by the wait for its reply.
inline CallLog OperationLog(const std::vector<Bytes>& requests) {
    CallLog log{ResetCall()};
    for (const Bytes& request : requests) {
        log.push_back(PutCall(request));
        log.push_back(GetCall(4, kTestTimeout));
    }
    return log;
}

inline void ResetSharedState() {
    QvtProtocol::VariantA = 0;
    QvtProtocol::Variant9 = 0;
    QvtProtocol::HistoryCount = 0;
}

class ScriptedEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSharedState();
        factory.Offer(service);
        ASSERT_EQ(port.open("COM:1,9600,E,8,1"), 1);
        engine.ComPort = &port;
        engine.SetTimeout(kTestTimeout);
        log.clear();
    }
    void TearDown() override { ResetSharedState(); }

    CallLog log;
    testsupport::ScriptedPortService service{"port", &log};
    testsupport::ScriptedPortFactory factory{&log};
    testsupport::ScopedPortServiceRegistration registration{&factory};
    CComPort port;
    QvtProtocol engine;
};

} // namespace protocoltest
