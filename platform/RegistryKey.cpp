// What a RegistryKey does alike on every system: its life and its moves. The system's part (the handle,
// or the registry file's path) is opened and closed in the system's Registry.cpp.
#include "platform/Registry.h"

#include <utility>

namespace platform {

RegistryKey::~RegistryKey() {
    Close();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept {
    *this = std::move(other);
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        Close();
        // The other key's handle is this one's now: it is left closed without closing the handle.
        handle_ = std::exchange(other.handle_, 0);
        hive_ = other.hive_;
        path_ = std::move(other.path_);
        other.path_.clear();
        open_ = std::exchange(other.open_, false);
        writable_ = std::exchange(other.writable_, false);
    }
    return *this;
}

bool RegistryKey::IsOpen() const {
    return open_;
}

} // namespace platform
