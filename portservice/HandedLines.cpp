#include "portservice/HandedLines.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace portservice {

namespace {

// A table of the process rather than a thread_local: a loaded module's thread-local storage with a
// destructor crashes at thread exit under MinGW's runtime, and the sanitizers' leak checker cannot walk it. A
// host forgets its line once its Init has returned, so the table holds at most one line a thread that is
// opening one.
struct Table {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, HandedLine>> lines;

    auto Find(std::thread::id thread) {
        return std::find_if(lines.begin(), lines.end(),
                            [thread](const auto& entry) { return entry.first == thread; });
    }
};

Table& Lines() {
    static Table table;
    return table;
}

} // namespace

void HandedLines::Hand(HandedLine line) {
    Table& table = Lines();
    const std::thread::id thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> hold(table.mutex);
    if (auto entry = table.Find(thread); entry != table.lines.end())
        entry->second = std::move(line);
    else
        table.lines.emplace_back(thread, std::move(line));
}

std::optional<HandedLine> HandedLines::Take(int port) {
    Table& table = Lines();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto entry = table.Find(std::this_thread::get_id());
    if (entry == table.lines.end() || entry->second.port != port) return std::nullopt;
    std::optional<HandedLine> line = std::move(entry->second);
    table.lines.erase(entry);
    return line;
}

HostLineReference HandedLines::HostLineOfHanded() {
    Table& table = Lines();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto entry = table.Find(std::this_thread::get_id());
    if (entry == table.lines.end()) return {};
    if (!entry->second.hostLine) entry->second.hostLine = HostLineReference(new HostLine);
    return entry->second.hostLine;
}

void HandedLines::Forget() {
    Table& table = Lines();
    std::lock_guard<std::mutex> hold(table.mutex);
    if (const auto entry = table.Find(std::this_thread::get_id()); entry != table.lines.end())
        table.lines.erase(entry);
}

} // namespace portservice
