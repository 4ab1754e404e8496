// Frame-aware receiving: a second interface of port services that can keep a link in step (ours does).
// Replies carry no request identity, so after a late reply or a noise burst the only evidence of which
// bytes answer which request is their timing: the service, which sees every byte arrive, decides which
// bytes make the reply to the request just sent. A caller asks for this interface with QueryInterface
// and, where a service does not offer it, falls back to IPortService's Get and Reset.
#pragma once

#include "platform/com.h"

// {1037E57F-FA5A-44DB-B0A9-9714D79E0F20}
inline constexpr IID IID_IPortFrames = {
    0x1037E57F, 0xFA5A, 0x44DB, {0xB0, 0xA9, 0x97, 0x14, 0xD7, 0x9E, 0x0F, 0x20}};

// Bytes arrived but no single frame can be told from them (noise, a torn frame, replies out of step).
inline constexpr HRESULT PORT_E_GARBLED = static_cast<HRESULT>(0x80040610);
// Frames came while earlier requests were still owed their replies, and the line cannot tell whether the
// last of them answers this request or an earlier one: it is not given. The service re-synchronises the
// line before the next request (it waits until every reply owed has come or can no longer come).
inline constexpr HRESULT PORT_E_UNSURE = static_cast<HRESULT>(0x80040611);

struct IPortFrames : public IUnknown {
    // The reply frame of count bytes to the request just sent, within timeout milliseconds. S_OK: the
    // frame is in buffer. PORT_E_GARBLED: bytes came that make no trustworthy frame (buffer holds the
    // last count of them). PORT_E_UNSURE: a frame came that may answer an earlier request. Any other
    // failure: no frame in time.
    virtual HRESULT STDMETHODCALLTYPE GetFrame(BYTE* buffer, ULONG count, ULONG timeout) = 0;
    // The caller found the frame it was given bad (its check byte): whatever follows it is drained until
    // the line falls quiet, and the line is not trusted until a frame can be placed again.
    virtual HRESULT STDMETHODCALLTYPE RejectFrame() = 0;
};
