// What keeps the in-process server loaded: live port service objects (each Adds for its life and Releases
// at its end) and the class factory's server locks. DllCanUnloadNow answers from it.
#pragma once

#include "platform/LockCount.h"

namespace portservice {

class ServerLifetime final : public platform::LockCount<ServerLifetime> {};

} // namespace portservice
