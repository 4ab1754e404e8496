// What registering the module does, in order: the host's protocol list, the class Qvt (through the
// registration script, with the module's path as its server) and the type library; and unregistering,
// which undoes all three whatever fails on the way. Each is one registry transaction: on Linux the registry
// file is rewritten once, so that a registration killed half way leaves it as it was.
#pragma once

#include "platform/com.h"

#include <string>

class ModuleRegistration {
public:
    // modulePath: the module file's path in its short form. S_OK, or the first failure: the protocol list
    // (then nothing of the class is written), the class (the protocol list entry stays), the type library
    // (both stay). E_INVALIDARG for an empty path.
    static HRESULT Register(const std::string& modulePath);
    // Always S_OK.
    static HRESULT Unregister(const std::string& modulePath);
};
