// The class factory of the port service and the answers behind the in-process server's entry points,
// kept here so that the server module itself only forwards to them.
#pragma once

#include "platform/ClassFactory.h"
#include "platform/com.h"
#include "portservice/ServerLifetime.h"

namespace portservice {

// {84F002FC-23B1-4F56-9C2B-35F37C0E92B6}
inline constexpr CLSID kPortServiceClassId = {
    0x84F002FC, 0x23B1, 0x4F56, {0x9C, 0x2B, 0x35, 0xF3, 0x7C, 0x0E, 0x92, 0xB6}};

// The port service is never part of an aggregate.
struct PortServiceClass {
    static const CLSID& ClassId() { return kPortServiceClassId; }
    static constexpr bool kAggregatable = false;
    using Lock = ServerLifetime;
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);
};

using PortServiceFactory = platform::ClassFactory<PortServiceClass>;

} // namespace portservice
