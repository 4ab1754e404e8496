#include "bench/EngineCalls.h"

#include "data/SData.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

bool ReadOne(QvtProtocol& engine, int number) {
    SData value;
    const bool read = engine.ReadParameter(number, 0, &value) == QvtProtocol::kOutcomeSuccess;
    benchmark::DoNotOptimize(value);
    return read;
}

bool History(QvtProtocol& engine) {
    unsigned char request[5] = {};
    unsigned char slice[QvtProtocol::kHistoryRecordSize + 1];
    std::int32_t length = sizeof slice;
    const bool done =
        engine.ExchangePacket(0, request, sizeof request, slice, &length) == QvtProtocol::kOutcomeSuccess;
    benchmark::DoNotOptimize(slice);
    return done;
}

} // namespace bench
