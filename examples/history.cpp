// Fetches the drive's history, showing its progress, and prints each event.
//
//   history [PORT]             default "sim", a virtual drive
#include <qvtdevice/Drive.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* port = argc > 1 ? argv[1] : "sim";
    auto opened = qvtdevice::Drive::Open(port);
    if (!opened) {
        std::fprintf(stderr, "open %s: %s\n", port, opened.text.c_str());
        return 1;
    }
    // About ten calls a second, from another thread; returning false would stop the transfer.
    const auto progress = [](int done, int total) {
        std::fprintf(stderr, "\r%d of %d records", done, total);
        return true;
    };
    const auto history = opened.value->History(progress);
    std::fprintf(stderr, "\n");
    if (!history) {
        std::fprintf(stderr, "history: %s\n", history.text.c_str());
        return 1;
    }
    std::printf("%zu events in %u records\n", history.value.events.size(), history.value.records);
    for (const qvtdevice::HistoryRecord& event : history.value.events)
        std::printf("  record %3d: %s\n", event.index, event.meaning.c_str());
    return 0;
}
