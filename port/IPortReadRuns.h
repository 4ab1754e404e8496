// Runs of reads: a fourth interface of port services (ours offers it). An operation that reads one
// register or location after another, each request fixed whatever the replies before it hold (a double
// word's two halves, the history's slots), sends each next request as soon as the reply before it has
// come. A paced line listens a little behind each frame for bytes that would show it garbled; in a run,
// that listen may go on while the next request crosses the line, since the drive cannot begin its next
// reply before it has that request whole. What the listen finds then fails the next frame instead.
#pragma once

#include "platform/com.h"

// {5C0F2B6E-3D41-4E8A-9B7C-2A61D0E4F813}
inline constexpr IID IID_IPortReadRuns = {
    0x5C0F2B6E, 0x3D41, 0x4E8A, {0x9B, 0x7C, 0x2A, 0x61, 0xD0, 0xE4, 0xF8, 0x13}};

struct IPortReadRuns : public IUnknown {
    // As IPortFrames::GetFrame, for a reply that another request of the same run follows at once, whatever
    // the reply holds. Bytes right behind this frame, seen while that request crosses the line, make the
    // next GetFrame fail with PORT_E_GARBLED; the next Reset waits out a listen that no GetFrame followed.
    virtual HRESULT STDMETHODCALLTYPE GetFrameInRun(BYTE* buffer, ULONG count, ULONG timeout) = 0;
};
