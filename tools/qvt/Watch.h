// qvt watch: the numbers polled at an interval. On a terminal a table redrawn in place; otherwise one line a
// poll, CSV (a header, then the time and a column per number) or JSON (an object a line).
#pragma once

#include "qvtdevice/Drive.h"
#include "tools/qvt/Output.h"

#include <vector>

namespace qvt {

struct WatchOptions {
    int intervalMs = 1000; // from the start of one poll to the start of the next
    int count = 0;         // polls; 0 until Ctrl-C
};

// Format::Text on a terminal is the table, off a terminal CSV. Ctrl-C stops between polls (130); the last
// of count polls ends it with 0, or with the exit code of the first read that failed.
int WatchNumbers(qvtdevice::Drive& drive, const std::vector<int>& numbers, const WatchOptions& options,
                 Format format);

} // namespace qvt
