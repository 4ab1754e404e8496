// The process-local table of class factories behind CreateInstanceByProgId, shared by the implementations
// of platform/ClassCreation.h on every system. Not for use outside platform/.
#pragma once

#include "platform/com.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::detail {

class InProcessFactories {
public:
    static InProcessFactories& Instance() {
        // Never destroyed: a factory may still be asked for during the process's exit.
        static InProcessFactories* table = new InProcessFactories;
        return *table;
    }

    void Register(const char16_t* progId, IClassFactory* factory) {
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

    void Unregister(const char16_t* progId) {
        if (progId == nullptr) return;
        IClassFactory* removed = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (SameProgId(it->first, progId)) {
                    removed = it->second;
                    entries_.erase(it);
                    break;
                }
            }
        }
        if (removed != nullptr) removed->Release();
    }

    // A counted reference to the factory registered for progId, or null.
    IClassFactory* Find(const char16_t* progId) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto* entry = FindLocked(progId);
        if (entry == nullptr) return nullptr;
        entry->second->AddRef();
        return entry->second;
    }

private:
    InProcessFactories() = default;

    static char16_t FoldAscii(char16_t c) {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    }

    static bool SameProgId(const std::u16string& a, const char16_t* b) {
        std::size_t i = 0;
        for (; i < a.size(); ++i)
            if (b[i] == 0 || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
        return b[i] == 0;
    }

    std::pair<std::u16string, IClassFactory*>* FindLocked(const char16_t* progId) {
        for (auto& entry : entries_)
            if (SameProgId(entry.first, progId)) return &entry;
        return nullptr;
    }

    std::mutex mutex_;
    std::vector<std::pair<std::u16string, IClassFactory*>> entries_;
};

} // namespace platform::detail
