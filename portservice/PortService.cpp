#include "portservice/PortService.h"

#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "portservice/ComPortLine.h"
#include "portservice/Endpoint.h"
#include "portservice/HandedLines.h"
#include "portservice/LineDefinition.h"
#include "portservice/LineLocks.h"
#include "portservice/LineSettings.h"
#include "portservice/PortMap.h"
#include "portservice/ServerLifetime.h"
#include "portservice/SystemLines.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace portservice {

PortService::PortService() : PortService(OpenEndpoint) {}

PortService::PortService(LineOpener opener) : opener_(opener) {
    ServerLifetime::Add();
}

PortService::~PortService() {
    CloseLine();
    ServerLifetime::Release();
}

HRESULT STDMETHODCALLTYPE PortService::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IPortFrames)) {
        *object = static_cast<IPortFrames*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IPortReadRuns)) {
        *object = static_cast<IPortReadRuns*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IPortLines)) {
        *object = static_cast<IPortLines*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IPortHostLines)) {
        *object = static_cast<IPortHostLines*>(this);
        AddRef();
        return S_OK;
    }
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch) &&
        !IsEqualGUID(iid, IID_IPortService))
        return E_NOINTERFACE;
    *object = static_cast<IPortService*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE PortService::AddRef() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE PortService::Release() {
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

namespace {

// Each way an open can fail: what the host is told it is, and what follows the line's name in the
// message ("COM3 -> /dev/ttyUSB0: no such device").
struct OpenFailureFacts {
    OpenFailure failure;
    HRESULT result;
    const char* reason;
};

constexpr OpenFailureFacts kOpenFailures[] = {
    {OpenFailure::NotFound, PortService::kNoSuchDevice, ": no such device"},
    {OpenFailure::InUse, PortService::kLineInUse, ": the line is held by another program"},
    {OpenFailure::NotALine, PortService::kNotALine, ": not a serial line"},
    {OpenFailure::Settings, PortService::kBadSettings, ": the line does not take 9600 8E1"},
    {OpenFailure::Option, PortService::kBadSettings,
     ": the device's driver does not take the line's options"},
    {OpenFailure::UnknownHost, PortService::kConnectFailed, ": no such host"},
    {OpenFailure::Connect, PortService::kConnectFailed, ": connection refused or no answer"},
    {OpenFailure::AccessDenied, PortService::kAccessDenied,
     ": permission denied: the user needs access to the device (on Linux the group that owns it, often "
     "dialout)"},
};

static_assert(std::size(kOpenFailures) == static_cast<std::size_t>(OpenFailure::Option),
              "every way an open can fail but None has its facts");

// A failure the opener did not explain (None) is told as such.
constexpr OpenFailureFacts kUnexplainedOpenFailure{OpenFailure::None, PortService::kCannotOpen,
                                                   ": the line could not be opened"};

const OpenFailureFacts& FactsOf(OpenFailure failure) {
    for (const OpenFailureFacts& facts : kOpenFailures)
        if (facts.failure == failure) return facts;
    return kUnexplainedOpenFailure;
}

// The port and where it leads: "COM3 -> /dev/ttyUSB0", "COM5 -> tcp://host:4001".
std::string LineName(int port, const Endpoint& endpoint) {
    return "COM" + std::to_string(port) + " -> " + endpoint.Key();
}

// What follows the line's name when it did not open. why is the opener's own account, where it gave one.
std::string FailureReason(OpenFailure failure, Endpoint::Kind kind, const std::string& why) {
    if (kind == Endpoint::Kind::Rfc2217 && failure == OpenFailure::NotALine)
        return ": not an RFC 2217 serial server (it refused or did not answer binary mode or the com port "
               "option)";
    if (kind == Endpoint::Kind::Rfc2217 && failure == OpenFailure::Settings)
        return ": the serial server's device does not keep 9600 8E1 (a server that reports no parity, "
               "such as one in front of a pseudo-terminal, is taken with ;parity=any)";
    if (failure == OpenFailure::Option && !why.empty()) return ": " + why;
    return FactsOf(failure).reason;
}

HRESULT Failing(HRESULT result, const std::string& why) {
    platform::PostErrorInfo(PortService::kErrorSource, platform::AnsiToWide(why));
    return result;
}

} // namespace

HRESULT STDMETHODCALLTYPE PortService::Open(const OLECHAR* lineText) {
    std::lock_guard<ServiceLock> guard(mutex_);
    CloseLine();
    const auto refuse = [this](HRESULT result, const std::string& why) {
        trace_.OpenFailed(why);
        trace_.Stop();
        return Failing(result, why);
    };
    try {
        std::string definition;
        std::optional<int> port;
        if (lineText != nullptr) {
            definition = platform::WideToAnsi(platform::FromOleText(lineText));
            port = LineDefinition::ParsePort(definition);
        }
        // A line that the host handed over on this thread stands in for the map, under its own name.
        const std::optional<HandedLine> handed = port ? HandedLines::Take(*port) : std::nullopt;
        // The trace is started before the attempt, so that it records why an open failed.
        trace_.Start(handed ? handed->traceFile : std::string());
        if (lineText == nullptr) return refuse(kBadLineDefinition, "no line definition");
        if (!port) return refuse(kBadLineDefinition, "not a line definition: " + definition);
        const std::string endpointText = handed ? handed->endpointText : PortMap::EndpointTextFor(*port);
        const auto endpoint = Endpoint::Parse(endpointText);
        if (!endpoint)
            return refuse(kBadEndpoint,
                          (handed ? handed->name : "COM" + std::to_string(*port) + " -> " + endpointText) +
                              ": not a device, tcp://host:port or rfc2217://host:port, with settings "
                              ";think=MS;lateness=MS;quiet=MS;echo=auto|on|off;parity=even|any;rs485=off|"
                              "rts-on-send|rts-after-send;rs485-before=MS;rs485-after=MS;"
                              "low-latency=auto|on|off");

        OpenFailure failure = OpenFailure::None;
        std::string why;
        line_ = opener_(*endpoint, failure, why, kConnectTimeout);
        const std::string name = handed ? handed->name : LineName(*port, *endpoint);
        if (!line_)
            return refuse(FactsOf(failure).result, name + FailureReason(failure, endpoint->kind, why));
        endpoint_ = endpoint;
        key_ = endpoint->Key();
        if (handed) hostLine_ = handed->hostLine;
        WatchCancel(true);
        frames_.Attach(line_.get());
        frames_.SetBounds(endpoint->bounds);
        frames_.SetEcho(EchoOf(*endpoint));
        frames_.SetListenBesideRequests(endpoint->options.rs485 != LineOptions::Rs485::RtsOnSend &&
                                        endpoint->options.rs485 != LineOptions::Rs485::RtsAfterSend);
        // A raw TCP serial server sets its own line; a device was asked for the drive's format; a serial
        // server that sets its line tells what it set.
        const std::string reported = line_->Reported();
        std::string settings = !reported.empty()                       ? reported
                               : endpoint->kind == Endpoint::Kind::Tcp ? "raw TCP"
                                                                       : "9600 8E1";
        if (const std::string facts = line_->Facts(); !facts.empty()) settings += ", " + facts;
        trace_.Opened(name, settings);
        return S_OK;
    } catch (...) {
        // Only the texts above allocate.
        CloseLine();
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE PortService::HandLine(ULONG port, const OLECHAR* endpoint, const OLECHAR* name,
                                                const OLECHAR* trace) {
    if (endpoint == nullptr || name == nullptr) return E_POINTER;
    try {
        HandedLine line;
        line.port = static_cast<int>(port);
        line.endpointText = platform::WideToAnsi(platform::FromOleText(endpoint));
        line.name = platform::WideToAnsi(platform::FromOleText(name));
        if (trace != nullptr) line.traceFile = platform::WideToAnsi(platform::FromOleText(trace));
        HandedLines::Hand(std::move(line));
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE PortService::ForgetLine() {
    HandedLines::Forget();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::HostLineOf(IHostLine** line) {
    if (line == nullptr) return E_POINTER;
    *line = nullptr;
    try {
        HostLineReference made = HandedLines::HostLineOfHanded();
        if (!made) return E_UNEXPECTED;
        made->AddRef();
        *line = made.get();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void PortService::WatchCancel(bool watch) {
    if (hostLine_ && line_) line_->WatchWake(watch ? &hostLine_->Wake() : nullptr);
}

HRESULT PortService::CancelOutcome() {
    trace_.Cancelled();
    return PORT_E_CANCELLED;
}

HRESULT PortService::LineLost() {
    lineLost_ = true;
    NoteLoss();
    return kLineFailed;
}

void PortService::NoteLoss() {
    if (hostLine_ && endpoint_)
        hostLine_->NoteLoss(endpoint_->kind == Endpoint::Kind::Device ? kLineDeviceFailed
                                                                      : kLineClosedByPeer);
}

HRESULT STDMETHODCALLTYPE PortService::Close() {
    std::lock_guard<ServiceLock> guard(mutex_);
    CloseLine();
    return S_OK;
}

LineOptions::Echo PortService::EchoOf(const Endpoint& endpoint) {
    if (endpoint.options.echo) return *endpoint.options.echo;
    // A pseudo-terminal has no adapter behind it: its other end is a program.
    const bool pseudoTerminal =
        endpoint.kind == Endpoint::Kind::Device && IsPseudoTerminalSlavePath(endpoint.device);
    return pseudoTerminal ? LineOptions::Echo::Off : LineOptions::Echo::Auto;
}

std::unique_ptr<Line> PortService::OpenEndpoint(const Endpoint& endpoint, OpenFailure& failure,
                                                std::string& why, std::chrono::milliseconds connectTimeout) {
    switch (endpoint.kind) {
    case Endpoint::Kind::Tcp:
        return OpenTcpLine(endpoint.host, endpoint.tcpPort, failure, connectTimeout);
    case Endpoint::Kind::Rfc2217: {
        // The connect and the session's setting up (a few round trips) share the bound.
        const auto start = Line::Clock::now();
        auto tcp = OpenTcpLine(endpoint.host, endpoint.tcpPort, failure, connectTimeout);
        if (!tcp) return nullptr;
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Line::Clock::now() - start);
        return ComPortLine::Open(std::move(tcp), endpoint.options.anyParity, failure,
                                 std::max(connectTimeout - spent, std::chrono::milliseconds(0)));
    }
    case Endpoint::Kind::Device:
        break;
    }
    return OpenDeviceLine(endpoint.device, endpoint.options, failure, why);
}

HRESULT PortService::Usable(bool reconnect) {
    if (!endpoint_) return kNotOpen;
    if (line_ && !lineLost_) return S_OK;
    if (!reconnect) return kLineFailed;
    // A TCP serial server that restarted, a USB adapter plugged back in: the same endpoint is opened
    // again, within about the time an exchange may take, so that a host's operation is never held longer.
    // What the drive owes is still owed: it may answer through the line opened again.
    frames_.Reattach(nullptr);
    line_.reset();
    OpenFailure failure = OpenFailure::None;
    std::string why;
    try {
        line_ = opener_(*endpoint_, failure, why, std::min(kConnectTimeout, lastTimeout_));
    } catch (...) {
        line_.reset();
    }
    if (!line_) {
        try {
            trace_.ReconnectFailed(FailureReason(failure, endpoint_->kind, why));
        } catch (...) {
            // No memory for the trace's text: the failure is still returned.
        }
        NoteLoss();
        return kLineFailed;
    }
    lineLost_ = false;
    WatchCancel(true);
    frames_.Reattach(line_.get());
    trace_.Reconnected();
    return S_OK;
}

void PortService::CloseLine() {
    if (locked_) LineLocks::Release(key_, this);
    locked_ = false;
    frames_.Detach();
    line_.reset();
    endpoint_.reset();
    hostLine_.Reset();
    unsent_ = false;
    lineLost_ = false;
    settled_ = false;
    key_.clear();
    trace_.Closed();
    trace_.Stop();
}

HRESULT STDMETHODCALLTYPE PortService::Reset() {
    std::lock_guard<ServiceLock> guard(mutex_);
    if (Cancelled()) return CancelOutcome();
    // The last exchange ended with its frame and nothing owed, so only bytes that came since (noise, never
    // a reply) can be waiting; nothing that came before this operation may be taken for its reply, so they
    // are thrown away when there are any. Asking costs the line what a purge would, and is all there is to
    // do when nothing came.
    if (settled_ && line_ && !line_->InputWaiting()) return S_OK;
    return Purge();
}

HRESULT PortService::Purge() {
    if (const HRESULT usable = Usable(true); FAILED(usable)) return usable;
    // After a failure the rest of a broken reply may still be arriving, and late replies may still be owed:
    // none of them may be left to start the next reply.
    frames_.PrepareForRequest();
    if (frames_.MustResynchronise()) return Resynchronise();
    line_->DiscardPending();
    trace_.Reset();
    return S_OK;
}

HRESULT PortService::Resynchronise() {
    WatchCancel(false);
    frames_.Resynchronise();
    WatchCancel(true);
    trace_.Resynchronised();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::Lock() {
    std::lock_guard<ServiceLock> guard(mutex_);
    if (!endpoint_) return kNotOpen;
    try {
        if (!LineLocks::Acquire(key_, this)) return kLineInUse;
        locked_ = true;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE PortService::Unlock() {
    std::lock_guard<ServiceLock> guard(mutex_);
    if (locked_) LineLocks::Release(key_, this);
    locked_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::Get(BYTE* buffer, ULONG count, ULONG timeout) {
    std::lock_guard<ServiceLock> guard(mutex_);
    lastTimeout_ = std::chrono::milliseconds(timeout);
    // Plain bytes may leave more of a reply behind them.
    settled_ = false;
    if (const HRESULT usable = Usable(false); FAILED(usable)) return usable;
    if (count == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    const auto deadline = line_->Now() + std::chrono::milliseconds(timeout);
    std::size_t received = 0;
    long got = 0;
    while (received < count) {
        got = line_->ReadSome(buffer + received, count - received, deadline);
        if (got <= 0) break;
        received += static_cast<std::size_t>(got);
    }
    trace_.Get(buffer, received, count);
    frames_.NotePlainReceive(received == count);
    if (received == count) return S_OK;
    if (got >= 0) return kTimeout;
    if (Cancelled()) return CancelOutcome();
    return LineLost();
}

HRESULT STDMETHODCALLTYPE PortService::GetFrame(BYTE* buffer, ULONG count, ULONG timeout) {
    return ReceiveFrame(buffer, count, timeout, FrameReceiver::Then::Settle);
}

HRESULT STDMETHODCALLTYPE PortService::GetFrameInRun(BYTE* buffer, ULONG count, ULONG timeout) {
    return ReceiveFrame(buffer, count, timeout, FrameReceiver::Then::NextRequest);
}

HRESULT PortService::ReceiveFrame(BYTE* buffer, ULONG count, ULONG timeout, FrameReceiver::Then then) {
    std::lock_guard<ServiceLock> guard(mutex_);
    lastTimeout_ = std::chrono::milliseconds(timeout);
    if (!Ready())
        if (const HRESULT usable = Usable(false); FAILED(usable)) return usable;
    if (count == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    if (count > FrameReceiver::kMaxFrame) return E_INVALIDARG;
    // No request went out for this receive: nothing is owed.
    if (unsent_) {
        unsent_ = false;
        return CancelOutcome();
    }
    const FrameReceiver::Result result =
        frames_.Receive(buffer, count, std::chrono::milliseconds(timeout), then);
    if (frames_.EchoDropped()) trace_.Echo(frames_.Request(), frames_.RequestLength());
    switch (result) {
    case FrameReceiver::Result::Frame:
        // The drive has answered every request it heard: until the next request, only noise could come. A
        // traced line keeps its reset before each operation, so that the trace shows where each begins; a
        // frame whose listen still runs is not settled until it has.
        settled_ = !trace_.IsOn() && !frames_.ListenOwed();
        trace_.Get(buffer, count, count);
        return S_OK;
    case FrameReceiver::Result::Garbled:
        trace_.Garbled(buffer, count, frames_.Received());
        return PORT_E_GARBLED;
    case FrameReceiver::Result::Unsure:
        trace_.Unsure(buffer, count);
        return PORT_E_UNSURE;
    case FrameReceiver::Result::NoFrame:
        trace_.Get(buffer, std::min<std::size_t>(frames_.Received(), count), count);
        return kTimeout;
    case FrameReceiver::Result::LineFailed:
        // The host's cancel ended the wait, not the line: the request stays owed its reply.
        if (Cancelled()) return CancelOutcome();
        break;
    }
    trace_.Get(buffer, 0, count);
    return LineLost();
}

HRESULT STDMETHODCALLTYPE PortService::RejectFrame() {
    std::lock_guard<ServiceLock> guard(mutex_);
    settled_ = false;
    if (const HRESULT usable = Usable(false); FAILED(usable)) return usable;
    frames_.Reject();
    trace_.Rejected();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::Put(const BYTE* buffer, ULONG length) {
    std::lock_guard<ServiceLock> guard(mutex_);
    // A reply is owed from here on.
    settled_ = false;
    unsent_ = Cancelled();
    if (unsent_) return CancelOutcome();
    if (!Ready())
        if (const HRESULT usable = Usable(true); FAILED(usable)) return usable;
    if (length == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    if (frames_.MustResynchronise()) {
        Resynchronise();
        unsent_ = Cancelled();
        if (unsent_) return CancelOutcome();
    }
    frames_.NoteRequest(buffer, length);
    const bool sent = line_->WriteAll(buffer, length);
    if (trace_.IsOn()) trace_.Put(buffer, length, sent);
    if (sent) return S_OK;
    return LineLost();
}

} // namespace portservice
