#include "portservice/ServerLifetime.h"

#include <atomic>

namespace portservice {

namespace {

std::atomic<long> holders{0};

} // namespace

void ServerLifetime::Acquire() {
    ++holders;
}
void ServerLifetime::Release() {
    --holders;
}
bool ServerLifetime::InUse() {
    return holders.load() > 0;
}

} // namespace portservice
