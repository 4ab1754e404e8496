// What the module provides to the object, replaced for the tests of the object alone: a module lock count
// that can be read, and a dispatcher that records what reached it.
#pragma once

#include "link/IDeviceLink.h"
#include "link/LinkHost.h"

namespace linktest {

// The host the tests create their objects with.
extern const LinkHost kHost;

int ModuleLockCount();

struct DispatchRecord {
    IDeviceLink* self = nullptr;
    DISPID dispId = 0;
    WORD flags = 0;
    DISPPARAMS* params = nullptr;
    VARIANT* result = nullptr;
    UINT nameCount = 0;
    int calls = 0;
};
DispatchRecord& LastDispatch();
// What the recording dispatcher answers to every call.
inline constexpr HRESULT kDispatchAnswer = static_cast<HRESULT>(0x80020003);

} // namespace linktest
