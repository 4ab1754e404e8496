#include "bench/LibraryInMemory.h"

#include "platform/ClassCreation.h"

#include <cstdint>
#include <cstdlib>

namespace bench {

namespace {

// Accepted, 0x5534: its high byte is also the mark of a valid history header, so one reply serves every
// exchange of a history as well.
const std::uint8_t kReply[4] = {0x00, 0x34, 0x55, 0x61};

} // namespace

LibraryInMemory::LibraryInMemory() : replay_(kReply) {
    platform::RegisterInProcessFactory(kPortServiceProgId, &replay_);
    if (port_.open("COM:1,9600,E,8,1") != 1) std::abort();
    engine_.ComPort = &port_;
    engine_.SetTimeout(1000);
}

LibraryInMemory::~LibraryInMemory() {
    port_.close();
    platform::UnregisterInProcessFactory(kPortServiceProgId);
}

} // namespace bench
