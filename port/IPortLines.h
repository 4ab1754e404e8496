// Lines handed to the port service by a host in its own process: a third interface of in-process port
// services (ours offers it). The object opens COM1 to COM8 only, and the port service finds their
// endpoints in its map (the environment, a ports file); a host that puts some other line behind one of
// those numbers hands the line here rather than change the process's environment, which its other threads
// read meanwhile. The object's Init opens its line on the calling thread, so a line handed on that thread
// reaches exactly the Init that the host calls next, whatever other threads open at the same time.
//
// What is handed belongs to the calling thread and to the module, not to the instance it was handed
// through: the host hands it through an instance of its own, and the object's Init opens another.
#pragma once

#include "platform/com.h"

// {CB2F640B-A5DA-4FD7-AA35-256C16E0506A}
inline constexpr IID IID_IPortLines = {
    0xCB2F640B, 0xA5DA, 0x4FD7, {0xAA, 0x35, 0x25, 0x6C, 0x16, 0xE0, 0x50, 0x6A}};

struct IPortLines : public IUnknown {
    // The next Open on this thread of the port numbered port opens endpoint (the text a mapping gives,
    // its settings after it: "/dev/ttyUSB0;think=20"), names the line name in its trace and in why it did
    // not open ("tcp://10.0.0.7:4001"), and traces to the file trace (null or empty: the file QVT_TRACE
    // names, if any). That Open takes it; a later HandLine or ForgetLine on the thread replaces it.
    virtual HRESULT STDMETHODCALLTYPE HandLine(ULONG port, const OLECHAR* endpoint, const OLECHAR* name,
                                               const OLECHAR* trace) = 0;
    // The line handed on this thread and not taken by an Open is forgotten.
    virtual HRESULT STDMETHODCALLTYPE ForgetLine() = 0;
};
