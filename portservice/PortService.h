// The port service object: one serial line (or raw TCP serial server) behind the dual interface
// IPortService. IDispatch is present for the interface's shape only: there is no type information
// (GetTypeInfoCount gives 0) and late-bound calls are not served (E_NOTIMPL); hosts call through the
// function table.
//
// Each call takes the object's own mutex at most once, so the object may be used from any thread ("Both").
//
// It also serves IPortFrames: a caller that receives frames through it has the replies told from late
// replies, noise and torn frames (FrameReceiver). Plain Get takes bytes as they come. And IPortLines: a
// host hands it the line that the next Open on its thread opens (HandedLines). And IPortHostLines: the
// host that handed the line keeps its side of it (HostLine): a cancel, which ends the wait under way and
// refuses the line's next requests while it is raised, and how the line was lost.
#pragma once

#include "platform/UnservedDispatch.h"
#include "platform/com.h"
#include "port/IHostLine.h"
#include "port/IPortFrames.h"
#include "port/IPortLines.h"
#include "port/IPortReadRuns.h"
#include "port/IPortService.h"
#include "portservice/Endpoint.h"
#include "portservice/FrameReceiver.h"
#include "portservice/FrameTrace.h"
#include "portservice/HostLine.h"
#include "portservice/Line.h"
#include "portservice/ServiceLock.h"
#include "portservice/SystemLines.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace portservice {

class PortService final : public platform::UnservedDispatch<IPortService>,
                          public IPortFrames,
                          public IPortReadRuns,
                          public IPortLines,
                          public IPortHostLines {
public:
    // Failures, in the interface's own range (only their sign matters to the library).
    static constexpr HRESULT kBadLineDefinition = static_cast<HRESULT>(0x80040601);
    static constexpr HRESULT kBadEndpoint = static_cast<HRESULT>(0x80040602);
    static constexpr HRESULT kCannotOpen = static_cast<HRESULT>(0x80040603);
    static constexpr HRESULT kLineInUse = static_cast<HRESULT>(0x80040604);
    static constexpr HRESULT kNotOpen = static_cast<HRESULT>(0x80040605);
    static constexpr HRESULT kTimeout = static_cast<HRESULT>(0x80040606);
    static constexpr HRESULT kLineFailed = static_cast<HRESULT>(0x80040607);
    // Why an open failed, where the system told it; kCannotOpen stays for a failure it did not explain.
    static constexpr HRESULT kNoSuchDevice = static_cast<HRESULT>(0x80040608);
    static constexpr HRESULT kNotALine = static_cast<HRESULT>(0x80040609);
    static constexpr HRESULT kBadSettings = static_cast<HRESULT>(0x8004060A);
    static constexpr HRESULT kConnectFailed = static_cast<HRESULT>(0x8004060B);
    static constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x8004060C);
    // The source of the error information that a failed Open posts beside its result.
    static constexpr char16_t kErrorSource[] = u"QvtPortService.PortService";

    // Opens the line an endpoint names: the system's devices and sockets, or a model's line.
    // A failure may say why in words (OpenFailure::Option).
    using LineOpener = std::unique_ptr<Line> (*)(const Endpoint& endpoint, OpenFailure& failure,
                                                 std::string& why, std::chrono::milliseconds connectTimeout);

    // A new object holds one reference. Its lines are the system's unless an opener is given.
    PortService();
    explicit PortService(LineOpener opener);
    ~PortService();
    PortService(const PortService&) = delete;
    PortService& operator=(const PortService&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Opening an open object closes its line first. A failure posts error information on the calling thread
    // whose description says why, naming the port and its endpoint.
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* lineText) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Lock() override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    // Exactly count bytes before timeout milliseconds have passed; fewer is a failure (kTimeout), and the
    // bytes that did come are left in buffer.
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE Put(const BYTE* buffer, ULONG length) override;

    HRESULT STDMETHODCALLTYPE GetFrame(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE RejectFrame() override;
    HRESULT STDMETHODCALLTYPE GetFrameInRun(BYTE* buffer, ULONG count, ULONG timeout) override;

    HRESULT STDMETHODCALLTYPE HandLine(ULONG port, const OLECHAR* endpoint, const OLECHAR* name,
                                       const OLECHAR* trace) override;
    HRESULT STDMETHODCALLTYPE ForgetLine() override;

    HRESULT STDMETHODCALLTYPE HostLineOf(IHostLine** line) override;

    // A TCP serial server that does not answer a connect within this is taken to be absent: a local or LAN
    // server answers in milliseconds.
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};

private:
    // Whether the line judges an echo of its requests: as its settings say, else by its kind.
    static LineOptions::Echo EchoOf(const Endpoint& endpoint);
    static std::unique_ptr<Line> OpenEndpoint(const Endpoint& endpoint, OpenFailure& failure,
                                              std::string& why, std::chrono::milliseconds connectTimeout);
    // S_OK when the line can be used; a line that failed (its server gone, its device unplugged) is opened
    // again first when reconnect is set.
    HRESULT Usable(bool reconnect);
    // The line is there and has not failed: Usable has nothing to do.
    bool Ready() const { return line_ != nullptr && !lineLost_; }
    void CloseLine();
    // The host's cancel is raised: the operation under way ends.
    bool Cancelled() const { return hostLine_ && hostLine_->Raised(); }
    // The line's waits end when the host's cancel is raised, except a re-synchronisation's (cut short, it
    // could not tell that nothing more is owed).
    void WatchCancel(bool watch);
    HRESULT CancelOutcome();
    // The line failed (its server closed the connection, its device went away): it is opened again before
    // the next request, and the host hears how it was lost.
    HRESULT LineLost();
    void NoteLoss();
    HRESULT ReceiveFrame(BYTE* buffer, ULONG count, ULONG timeout, FrameReceiver::Then then);
    // Reset's work when the line may hold something: what came since, or replies still owed.
    HRESULT Purge();
    // Before a request, after a frame the line could not place: nothing owed may start the next reply.
    HRESULT Resynchronise();

    LineOpener opener_;
    std::atomic<ULONG> references_{1};
    ServiceLock mutex_;
    std::unique_ptr<Line> line_;
    std::optional<Endpoint> endpoint_; // present while the service is open, also when its line was lost
    bool lineLost_ = false;
    std::chrono::milliseconds lastTimeout_{kConnectTimeout};
    std::string key_; // the endpoint's key, for the lock table
    bool locked_ = false;
    // The line is open and its last exchange ended with a frame taken and nothing owed: an operation's
    // Reset has nothing to throw away but what came since.
    bool settled_ = false;
    FrameReceiver frames_;
    FrameTrace trace_;
    HostLineReference hostLine_; // the host's, from the handed line
    // A request was refused as cancelled: the receive that follows it has nothing to wait for.
    bool unsent_ = false;
};

} // namespace portservice
