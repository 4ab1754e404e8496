// The two engine operations the bench times: a read of one parameter and a history transfer, the way the
// object calls them.
#pragma once

#include "protocol/QvtProtocol.h"

namespace bench {

// 4 characters out and 4 back at 9600 baud, 11 bits each.
constexpr double kExchangeLineMs = 8 * 11 * 1000.0 / 9600;
constexpr double kCharacterMs = 11 * 1000.0 / 9600;
// The history's header and its 168 records, an exchange each.
constexpr int kHistoryExchanges = 169;
// A register read: one exchange.
constexpr int kSingleReadNumber = 1005;
// Two registers, the low and the high half: two exchanges and no entry select.
constexpr int kDoubleWordNumber = 3150;

bool ReadOne(QvtProtocol& engine, int number = kSingleReadNumber);
bool History(QvtProtocol& engine);

} // namespace bench
