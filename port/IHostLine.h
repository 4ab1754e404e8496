// The host's side of the line it handed over (IPortLines::HandLine): a fourth interface of in-process port
// services (ours offers it). The object waits for its replies inside the port service, on the thread that
// called it, and knows nothing of the host; through this the host reaches the line itself.
//
// A cancel: raised from any thread, the line sends nothing, and a wait for a reply under way or to come
// ends at once, as a failure (PORT_E_CANCELLED). A request already sent stays owed its reply, so that a
// late reply is never taken for a later request's. The host lowers it once its operation has returned; the
// next operation then runs as if nothing had happened.
//
// And how the line was lost: the object reports a line that failed as a drive that did not answer, and the
// host tells its user what did happen.
#pragma once

#include "platform/com.h"

// {CB9A70F7-60F5-4809-99A1-C0753349025B}
inline constexpr IID IID_IPortHostLines = {
    0xCB9A70F7, 0x60F5, 0x4809, {0x99, 0xA1, 0xC0, 0x75, 0x33, 0x49, 0x02, 0x5B}};

// What a call on the line gives while its cancel is raised.
inline constexpr HRESULT PORT_E_CANCELLED = static_cast<HRESULT>(0x80040612);

// How the line was lost, as TakeLoss tells it; also when it was lost before and opening it again failed.
enum : ULONG {
    kLineNotLost = 0,
    kLineClosedByPeer = 1, // a TCP serial server closed the connection (or reset it)
    kLineDeviceFailed = 2, // the device failed or went away (a USB adapter unplugged)
};

// Safe from any thread, at any time, also once the line is closed.
struct IHostLine : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RaiseCancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE LowerCancel() = 0;
    // How the line was last lost since the previous TakeLoss (kLineNotLost when it was not), forgotten
    // then.
    virtual HRESULT STDMETHODCALLTYPE TakeLoss(ULONG* loss) = 0;
};

struct IPortHostLines : public IUnknown {
    // The host's side of the line handed on this thread, which the Open that takes the line keeps for as
    // long as it has the line; *line holds the caller's reference. E_UNEXPECTED when no line was handed on
    // this thread.
    virtual HRESULT STDMETHODCALLTYPE HostLineOf(IHostLine** line) = 0;
};
