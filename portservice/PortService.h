// The port service object: one serial line (or raw TCP serial server) behind the dual interface
// IPortService. IDispatch is present for the interface's shape only: there is no type information
// (GetTypeInfoCount gives 0) and late-bound calls are not served (E_NOTIMPL); hosts call through the
// function table.
//
// Each call takes the object's own mutex, so the object may be used from any thread ("Both").
#pragma once

#include "platform/com.h"
#include "port/IPortService.h"
#include "portservice/FrameTrace.h"
#include "portservice/Line.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace portservice {

class PortService final : public IPortService {
public:
    // Failures, in the interface's own range (only their sign matters to the library).
    static constexpr HRESULT kBadLineDefinition = static_cast<HRESULT>(0x80040601);
    static constexpr HRESULT kBadEndpoint = static_cast<HRESULT>(0x80040602);
    static constexpr HRESULT kCannotOpen = static_cast<HRESULT>(0x80040603);
    static constexpr HRESULT kLineInUse = static_cast<HRESULT>(0x80040604);
    static constexpr HRESULT kNotOpen = static_cast<HRESULT>(0x80040605);
    static constexpr HRESULT kTimeout = static_cast<HRESULT>(0x80040606);
    static constexpr HRESULT kLineFailed = static_cast<HRESULT>(0x80040607);

    // Replies carry no request identity, so a reply that comes after its Get gave up would be taken for
    // the answer to the next request. After a failed Get, Reset therefore waits until the line has been
    // silent this long before purging: a drive answers within a few milliseconds of a request and a
    // 4-byte frame takes 4.6 ms at 9600 baud, so 100 ms (over 80 character times) of silence means that
    // nothing more is on its way, also from a drive that is slow to give up on a late answer. It is only
    // paid after a failure.
    static constexpr std::chrono::milliseconds kQuietGuard{100};
    // A line that never falls silent (noise, a drive stuck sending) is purged after this anyway, so that
    // Reset stays bounded.
    static constexpr std::chrono::milliseconds kQuietBound{500};

    // A new object holds one reference.
    PortService();
    ~PortService();
    PortService(const PortService&) = delete;
    PortService& operator=(const PortService&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale,
                                            DISPID* dispIds) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispId, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    // Opening an open object closes its line first.
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* lineText) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Lock() override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    // Exactly count bytes before timeout milliseconds have passed; fewer is a failure (kTimeout), and the
    // bytes that did come are left in buffer.
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE Put(const BYTE* buffer, ULONG length) override;

private:
    void CloseLine();
    void WaitForQuietLine();

    std::atomic<ULONG> references_{1};
    std::mutex mutex_;
    std::unique_ptr<Line> line_;
    std::string key_; // the endpoint's key, for the lock table
    bool locked_ = false;
    bool lastGetFailed_ = false;
    Line::Clock::time_point lastActivity_{};
    FrameTrace trace_;
};

} // namespace portservice
