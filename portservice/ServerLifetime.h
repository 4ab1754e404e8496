// What keeps the in-process server loaded: live port service objects and the class factory's server
// locks. DllCanUnloadNow answers from it.
#pragma once

namespace portservice {

class ServerLifetime {
public:
    static void Acquire();
    static void Release();
    static bool InUse();
};

} // namespace portservice
