#include "portservice/LineLocks.h"

#include <map>
#include <mutex>

namespace portservice {

namespace {

struct LockTable {
    std::mutex mutex;
    std::map<std::string, const void*> holders;
};

LockTable& Table() {
    // Never destroyed: an instance may still unlock while the process exits.
    static LockTable* table = new LockTable;
    return *table;
}

} // namespace

bool LineLocks::Acquire(const std::string& key, const void* owner) {
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto [entry, added] = table.holders.emplace(key, owner);
    return added || entry->second == owner;
}

void LineLocks::Release(const std::string& key, const void* owner) {
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto entry = table.holders.find(key);
    if (entry != table.holders.end() && entry->second == owner) table.holders.erase(entry);
}

} // namespace portservice
