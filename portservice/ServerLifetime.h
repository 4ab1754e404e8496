// What keeps the in-process server loaded: live port service objects and the class factory's server
// locks. DllCanUnloadNow answers from it.
#pragma once

#include "platform/LockCount.h"

namespace portservice {

class ServerLifetime final : public platform::LockCount<ServerLifetime> {
public:
    // What a port service object takes for its life.
    static void Acquire() { Add(); }
};

} // namespace portservice
