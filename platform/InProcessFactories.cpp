#include "platform/InProcessFactories.h"

#include "platform/ClassCreation.h"
#include "platform/Text.h"

namespace platform {
namespace detail {

InProcessFactories& InProcessFactories::Instance() {
    // Never destroyed: a factory may still be asked for during the process's exit.
    static InProcessFactories* table = new InProcessFactories;
    return *table;
}

void InProcessFactories::Register(const char16_t* progId, IClassFactory* factory) {
    if (progId == nullptr || factory == nullptr) return;
    factory->AddRef();
    IClassFactory* replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto* entry = FindLocked(progId)) {
            replaced = entry->second;
            entry->second = factory;
        } else {
            entries_.emplace_back(std::u16string(progId), factory);
        }
    }
    // Released outside the lock: a factory's last release may come back here.
    if (replaced != nullptr) replaced->Release();
}

void InProcessFactories::Unregister(const char16_t* progId) {
    if (progId == nullptr) return;
    IClassFactory* removed = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (SameNameIgnoringCase(it->first, progId)) {
                removed = it->second;
                entries_.erase(it);
                break;
            }
        }
    }
    if (removed != nullptr) removed->Release();
}

IClassFactory* InProcessFactories::Find(const char16_t* progId) {
    if (progId == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    auto* entry = FindLocked(progId);
    if (entry == nullptr) return nullptr;
    entry->second->AddRef();
    return entry->second;
}

std::pair<std::u16string, IClassFactory*>* InProcessFactories::FindLocked(const char16_t* progId) {
    for (auto& entry : entries_)
        if (SameNameIgnoringCase(entry.first, progId)) return &entry;
    return nullptr;
}

} // namespace detail

void RegisterInProcessFactory(const char16_t* progId, IClassFactory* factory) {
    try {
        detail::InProcessFactories::Instance().Register(progId, factory);
    } catch (...) {
        // No memory for the table row: the ProgID stays unregistered.
    }
}

void UnregisterInProcessFactory(const char16_t* progId) {
    detail::InProcessFactories::Instance().Unregister(progId);
}

} // namespace platform
