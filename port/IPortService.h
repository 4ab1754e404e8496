// The port service: an external COM component that owns the serial line. The library creates it by its
// programmatic identifier and talks to it through the dual interface IPortService. Every operation
// returns an HRESULT of which only the sign counts.
#pragma once

#include "platform/com.h"

inline constexpr char16_t kPortServiceProgId[] = u"Linewarden.Linewarden.1";

// {350F724F-524D-4984-8A3D-487646F6C067}
inline constexpr IID IID_IPortService = {
    0x350F724F, 0x524D, 0x4984, {0x8A, 0x3D, 0x48, 0x76, 0x46, 0xF6, 0xC0, 0x67}};

// The operations in the order of the function table, after those of IUnknown and IDispatch.
struct IPortService : public IDispatch {
    // lineSettings: a zero-terminated UTF-16 text in the caller's memory (no length prefix), such as
    // COM:3,9600,E,8,1, or null. Success means the line is open and ready for the other operations.
    virtual HRESULT STDMETHODCALLTYPE Open(const OLECHAR* lineSettings) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Discards whatever is pending on the line.
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // Success means the line is locked for this user.
    virtual HRESULT STDMETHODCALLTYPE Lock() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
    // Success means count bytes from the line are in buffer; failure that they did not all arrive within
    // timeout (milliseconds, a 16-bit value).
    virtual HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) = 0;
    // Success means the bytes have been handed to the line.
    virtual HRESULT STDMETHODCALLTYPE Put(const BYTE* buffer, ULONG length) = 0;
};
