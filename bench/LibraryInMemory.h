// The library in memory: the engine and CComPort on a ReplayPort registered in this process as the port
// service, so that an exchange costs the library's own work and nothing of a line or a drive model.
#pragma once

#include "bench/ReplayPort.h"
#include "port/CComPort.h"
#include "protocol/QvtProtocol.h"

namespace bench {

class LibraryInMemory {
public:
    LibraryInMemory();
    ~LibraryInMemory();
    LibraryInMemory(const LibraryInMemory&) = delete;
    LibraryInMemory& operator=(const LibraryInMemory&) = delete;

    QvtProtocol& Engine() { return engine_; }

private:
    ReplayPort replay_;
    CComPort port_;
    QvtProtocol engine_;
};

} // namespace bench
