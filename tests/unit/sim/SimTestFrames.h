// Frames written out for the virtual drive's tests: exchanges as request and expected reply, compared as
// hex text so that a failure shows both frames byte for byte.
#pragma once

#include "sim/DriveFrame.h"
#include "sim/DriveModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace simtest {

inline std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char item[4];
        std::snprintf(item, sizeof item, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += item;
    }
    return text;
}
inline std::string Hex(const qvtsim::Frame& frame) {
    return Hex(frame.data(), frame.size());
}
inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    return Hex(bytes.data(), bytes.size());
}

struct Exchange {
    qvtsim::Frame request;
    qvtsim::Frame reply;
};

// Runs the exchanges in order against one drive; a failure names the exchange and its request.
inline void ExpectExchanges(qvtsim::DriveModel& drive, const std::vector<Exchange>& exchanges) {
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i + 1) + ", request " + Hex(exchanges[i].request));
        EXPECT_EQ(Hex(drive.Answer(exchanges[i].request)), Hex(exchanges[i].reply));
    }
}

} // namespace simtest
