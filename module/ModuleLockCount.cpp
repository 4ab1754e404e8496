#include "module/ModuleLockCount.h"

#include <atomic>

namespace {

std::atomic<long> lockCount{0};

} // namespace

void ModuleLockCount::Add() {
    lockCount.fetch_add(1);
}

void ModuleLockCount::Release() {
    lockCount.fetch_sub(1);
}

long ModuleLockCount::Value() {
    return lockCount.load();
}
