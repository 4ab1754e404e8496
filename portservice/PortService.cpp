#include "portservice/PortService.h"

#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "portservice/Endpoint.h"
#include "portservice/LineDefinition.h"
#include "portservice/LineLocks.h"
#include "portservice/PortMap.h"
#include "portservice/ServerLifetime.h"
#include "portservice/SystemLines.h"

#include <algorithm>
#include <string>

namespace portservice {

PortService::PortService() {
    ServerLifetime::Acquire();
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
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch) &&
        !IsEqualGUID(iid, IID_IPortService))
        return E_NOINTERFACE;
    *object = static_cast<IPortService*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE PortService::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE PortService::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE PortService::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
    if (typeInfo != nullptr) *typeInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PortService::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PortService::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                              UINT*) {
    return E_NOTIMPL;
}

namespace {

HRESULT OpenResult(OpenFailure failure) {
    switch (failure) {
    case OpenFailure::NotFound:
        return PortService::kNoSuchDevice;
    case OpenFailure::InUse:
        return PortService::kLineInUse;
    case OpenFailure::NotALine:
        return PortService::kNotALine;
    case OpenFailure::Settings:
        return PortService::kBadSettings;
    case OpenFailure::Connect:
        return PortService::kConnectFailed;
    case OpenFailure::None:
        break;
    }
    return PortService::kCannotOpen;
}

// What the host is told: "COM3 -> /dev/ttyUSB0: no such device", "COM5 -> tcp://host:4001: connection
// refused or no answer".
std::string OpenFailureText(int port, const Endpoint& endpoint, OpenFailure failure) {
    std::string where = "COM" + std::to_string(port) + " -> ";
    where += endpoint.kind == Endpoint::Kind::Tcp
                 ? "tcp://" + endpoint.host + ":" + std::to_string(endpoint.tcpPort)
                 : endpoint.device;
    switch (failure) {
    case OpenFailure::NotFound:
        return where + ": no such device";
    case OpenFailure::InUse:
        return where + ": the line is held by another program";
    case OpenFailure::NotALine:
        return where + ": not a serial line";
    case OpenFailure::Settings:
        return where + ": the line does not take 9600 8E1";
    case OpenFailure::Connect:
        return where + ": connection refused or no answer";
    case OpenFailure::None:
        break;
    }
    return where + ": the line could not be opened";
}

HRESULT Failing(HRESULT result, const std::string& why) {
    platform::PostErrorInfo(PortService::kErrorSource, platform::AnsiToWide(why));
    return result;
}

} // namespace

HRESULT STDMETHODCALLTYPE PortService::Open(const OLECHAR* lineText) {
    std::lock_guard<std::mutex> guard(mutex_);
    CloseLine();
    try {
        if (lineText == nullptr) return Failing(kBadLineDefinition, "no line definition");
        const std::string definition = platform::WideToAnsi(platform::FromOleText(lineText));
        const auto port = LineDefinition::ParsePort(definition);
        if (!port) return Failing(kBadLineDefinition, "not a line definition: " + definition);
        const std::string endpointText = PortMap::EndpointTextFor(*port);
        const auto endpoint = Endpoint::Parse(endpointText);
        if (!endpoint)
            return Failing(kBadEndpoint, "COM" + std::to_string(*port) + " -> " + endpointText +
                                             ": not a device or tcp://host:port");

        OpenFailure failure = OpenFailure::None;
        line_ = OpenEndpoint(*endpoint, failure, kConnectTimeout);
        if (!line_) return Failing(OpenResult(failure), OpenFailureText(*port, *endpoint, failure));
        endpoint_ = endpoint;
        key_ = endpoint->Key();
        frames_.Attach(line_.get());
        trace_.StartFromEnvironment();
        return S_OK;
    } catch (...) {
        // Only the texts above allocate.
        CloseLine();
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE PortService::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    CloseLine();
    return S_OK;
}

std::unique_ptr<Line> PortService::OpenEndpoint(const Endpoint& endpoint, OpenFailure& failure,
                                                std::chrono::milliseconds connectTimeout) {
    return endpoint.kind == Endpoint::Kind::Tcp
               ? OpenTcpLine(endpoint.host, endpoint.tcpPort, failure, connectTimeout)
               : OpenDeviceLine(endpoint.device, failure);
}

HRESULT PortService::Usable(bool reconnect) {
    if (!endpoint_) return kNotOpen;
    if (line_ && !lineLost_) return S_OK;
    if (!reconnect) return kLineFailed;
    // A TCP serial server that restarted, a USB adapter plugged back in: the same endpoint is opened
    // again, within about the time an exchange may take, so that a host's operation is never held longer.
    frames_.Detach();
    line_.reset();
    OpenFailure failure = OpenFailure::None;
    try {
        line_ = OpenEndpoint(*endpoint_, failure, std::min(kConnectTimeout, lastTimeout_));
    } catch (...) {
        line_.reset();
    }
    if (!line_) return kLineFailed;
    lineLost_ = false;
    frames_.Attach(line_.get());
    trace_.Reconnected();
    return S_OK;
}

void PortService::CloseLine() {
    if (locked_) LineLocks::Release(key_, this);
    locked_ = false;
    frames_.Detach();
    line_.reset();
    endpoint_.reset();
    lineLost_ = false;
    key_.clear();
    trace_.Stop();
}

HRESULT STDMETHODCALLTYPE PortService::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (const HRESULT usable = Usable(true); FAILED(usable)) return usable;
    // After a failure the rest of a broken reply may still be arriving: it must not be left to start the
    // next one.
    frames_.PrepareForRequest();
    line_->DiscardPending();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::Lock() {
    std::lock_guard<std::mutex> guard(mutex_);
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
    std::lock_guard<std::mutex> guard(mutex_);
    if (locked_) LineLocks::Release(key_, this);
    locked_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::Get(BYTE* buffer, ULONG count, ULONG timeout) {
    std::lock_guard<std::mutex> guard(mutex_);
    lastTimeout_ = std::chrono::milliseconds(timeout);
    if (const HRESULT usable = Usable(false); FAILED(usable)) return usable;
    if (count == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    const auto deadline = Line::Clock::now() + std::chrono::milliseconds(timeout);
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
    lineLost_ = true;
    return kLineFailed;
}

HRESULT STDMETHODCALLTYPE PortService::GetFrame(BYTE* buffer, ULONG count, ULONG timeout) {
    std::lock_guard<std::mutex> guard(mutex_);
    lastTimeout_ = std::chrono::milliseconds(timeout);
    if (const HRESULT usable = Usable(false); FAILED(usable)) return usable;
    if (count == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    if (count > FrameReceiver::kMaxFrame) return E_INVALIDARG;
    const FrameReceiver::Result result = frames_.Receive(buffer, count, std::chrono::milliseconds(timeout));
    switch (result) {
    case FrameReceiver::Result::Frame:
        trace_.Get(buffer, count, count);
        return S_OK;
    case FrameReceiver::Result::Garbled:
        trace_.Garbled(buffer, count, frames_.Received());
        return PORT_E_GARBLED;
    case FrameReceiver::Result::NoFrame:
        trace_.Get(buffer, std::min<std::size_t>(frames_.Received(), count), count);
        return kTimeout;
    case FrameReceiver::Result::LineFailed:
        break;
    }
    trace_.Get(buffer, 0, count);
    lineLost_ = true;
    return kLineFailed;
}

HRESULT STDMETHODCALLTYPE PortService::RejectFrame() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (const HRESULT usable = Usable(false); FAILED(usable)) return usable;
    frames_.Reject();
    trace_.Rejected();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PortService::Put(const BYTE* buffer, ULONG length) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (const HRESULT usable = Usable(true); FAILED(usable)) return usable;
    if (length == 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    const bool sent = line_->WriteAll(buffer, length);
    trace_.Put(buffer, length, sent);
    if (sent) return S_OK;
    lineLost_ = true;
    return kLineFailed;
}

} // namespace portservice
