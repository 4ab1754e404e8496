// The class factory of Qvt, the module's only class.
#pragma once

#include "link/IDeviceLink.h"
#include "link/LinkHost.h"
#include "module/ModuleLockCount.h"
#include "platform/ClassFactory.h"
#include "platform/com.h"

// What the module provides every object it creates: its lock count and the object's IDispatch.
extern const LinkHost ModuleLinkHost;

// Qvt may be the inner object of an aggregate.
struct QvtClass {
    static const CLSID& ClassId() { return CLSID_Qvt; }
    static constexpr bool kAggregatable = true;
    using Lock = ModuleLockCount;
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);
};

using QvtClassFactory = platform::ClassFactory<QvtClass>;
