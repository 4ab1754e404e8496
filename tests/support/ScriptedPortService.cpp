#include "support/ScriptedPortService.h"

#include "platform/ClassCreation.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace testsupport {

namespace {

const char* OpName(PortOp op) {
    switch (op) {
    case PortOp::Created:
        return "Created";
    case PortOp::Open:
        return "Open";
    case PortOp::Close:
        return "Close";
    case PortOp::Reset:
        return "Reset";
    case PortOp::Lock:
        return "Lock";
    case PortOp::Unlock:
        return "Unlock";
    case PortOp::Get:
        return "Get";
    case PortOp::Put:
        return "Put";
    case PortOp::Released:
        return "Released";
    case PortOp::GetFrame:
        return "GetFrame";
    case PortOp::RejectFrame:
        return "RejectFrame";
    case PortOp::GetFrameInRun:
        return "GetFrameInRun";
    }
    return "?";
}

PortCall Make(PortOp op, const std::string& service) {
    PortCall call;
    call.op = op;
    call.service = service;
    return call;
}

} // namespace

void PrintTo(const PortCall& call, std::ostream* out) {
    *out << call.service << "." << OpName(call.op);
    switch (call.op) {
    case PortOp::Open:
        *out << "(" << (call.text ? "\"" + *call.text + "\"" : std::string("null")) << ")";
        break;
    case PortOp::Get:
    case PortOp::GetFrame:
    case PortOp::GetFrameInRun:
        *out << "(count " << call.count << ", timeout " << call.timeout << ")";
        break;
    case PortOp::Put: {
        *out << "(";
        for (std::size_t i = 0; i < call.bytes.size(); ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ", call.bytes[i]);
            *out << hex;
        }
        *out << ")";
        break;
    }
    default:
        break;
    }
}

std::ostream& operator<<(std::ostream& out, const PortCall& call) {
    PrintTo(call, &out);
    return out;
}

PortCall CreatedCall(const std::string& service) {
    return Make(PortOp::Created, service);
}

PortCall OpenCall(std::optional<std::string> text, const std::string& service) {
    PortCall call = Make(PortOp::Open, service);
    call.text = std::move(text);
    return call;
}

PortCall CloseCall(const std::string& service) {
    return Make(PortOp::Close, service);
}
PortCall ResetCall(const std::string& service) {
    return Make(PortOp::Reset, service);
}
PortCall LockCall(const std::string& service) {
    return Make(PortOp::Lock, service);
}
PortCall UnlockCall(const std::string& service) {
    return Make(PortOp::Unlock, service);
}

PortCall GetCall(std::uint32_t count, std::uint32_t timeout, const std::string& service) {
    PortCall call = Make(PortOp::Get, service);
    call.count = count;
    call.timeout = timeout;
    return call;
}

PortCall GetFrameCall(std::uint32_t count, std::uint32_t timeout, const std::string& service) {
    PortCall call = Make(PortOp::GetFrame, service);
    call.count = count;
    call.timeout = timeout;
    return call;
}

PortCall GetFrameInRunCall(std::uint32_t count, std::uint32_t timeout, const std::string& service) {
    PortCall call = Make(PortOp::GetFrameInRun, service);
    call.count = count;
    call.timeout = timeout;
    return call;
}

PortCall RejectFrameCall(const std::string& service) {
    return Make(PortOp::RejectFrame, service);
}

PortCall PutCall(std::vector<std::uint8_t> bytes, const std::string& service) {
    PortCall call = Make(PortOp::Put, service);
    call.bytes = std::move(bytes);
    return call;
}

PortCall ReleasedCall(const std::string& service) {
    return Make(PortOp::Released, service);
}

std::vector<std::uint8_t> Frame(std::uint8_t first, std::uint8_t low, std::uint8_t high) {
    return {first, low, high, static_cast<std::uint8_t>(first ^ low ^ high)};
}

std::vector<std::uint8_t> DamagedFrame(std::uint8_t first, std::uint8_t low, std::uint8_t high) {
    auto frame = Frame(first, low, high);
    frame[3] ^= 0x01;
    return frame;
}

// ---- ScriptedPortService ----

ScriptedPortService::ScriptedPortService(std::string name, CallLog* log)
    : name_(std::move(name)), log_(log != nullptr ? log : &ownLog_) {}

void ScriptedPortService::QueueReply(std::vector<std::uint8_t> bytes) {
    script_.push_back({std::move(bytes), true});
}

void ScriptedPortService::QueueTimeout(std::vector<std::uint8_t> partial) {
    script_.push_back({std::move(partial), false});
}

void ScriptedPortService::QueueGarbled(std::vector<std::uint8_t> bytes) {
    script_.push_back({std::move(bytes), true, true});
}

void ScriptedPortService::QueueUnsure(std::vector<std::uint8_t> bytes) {
    script_.push_back({std::move(bytes), true, false, true});
}

void ScriptedPortService::SetResult(PortOp op, HRESULT result) {
    for (auto& entry : results_) {
        if (entry.first == op) {
            entry.second = result;
            return;
        }
    }
    results_.emplace_back(op, result);
}

HRESULT ScriptedPortService::ResultOf(PortOp op) const {
    for (const auto& entry : results_)
        if (entry.first == op) return entry.second;
    return S_OK;
}

PortCall ScriptedPortService::Call(PortOp op) const {
    return Make(op, name_);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const bool offered = IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) ||
                         (offersPortService_ && IsEqualGUID(iid, IID_IPortService));
    if (offersReadRuns_ && IsEqualGUID(iid, IID_IPortReadRuns)) {
        *object = static_cast<IPortReadRuns*>(this);
        AddRef();
        return S_OK;
    }
    if (offersFrames_ && IsEqualGUID(iid, IID_IPortFrames)) {
        *object = static_cast<IPortFrames*>(this);
        AddRef();
        return S_OK;
    }
    if (!offered) return E_NOINTERFACE;
    *object = static_cast<IPortService*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ScriptedPortService::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE ScriptedPortService::Release() {
    if (refCount_ == 0) {
        releasedTooOften_ = true;
        return 0;
    }
    if (--refCount_ == 0) log_->push_back(Call(PortOp::Released));
    return refCount_;
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Open(const OLECHAR* lineSettings) {
    PortCall call = Call(PortOp::Open);
    if (lineSettings != nullptr) call.text = platform::WideToAnsi(platform::FromOleText(lineSettings));
    log_->push_back(std::move(call));
    return ResultOf(PortOp::Open);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Close() {
    log_->push_back(Call(PortOp::Close));
    return ResultOf(PortOp::Close);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Reset() {
    log_->push_back(Call(PortOp::Reset));
    return ResultOf(PortOp::Reset);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Lock() {
    log_->push_back(Call(PortOp::Lock));
    return ResultOf(PortOp::Lock);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Unlock() {
    log_->push_back(Call(PortOp::Unlock));
    return ResultOf(PortOp::Unlock);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Get(BYTE* buffer, ULONG count, ULONG timeout) {
    return Receive(PortOp::Get, buffer, count, timeout);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::GetFrame(BYTE* buffer, ULONG count, ULONG timeout) {
    return Receive(PortOp::GetFrame, buffer, count, timeout);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::GetFrameInRun(BYTE* buffer, ULONG count, ULONG timeout) {
    return Receive(PortOp::GetFrameInRun, buffer, count, timeout);
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::RejectFrame() {
    log_->push_back(Call(PortOp::RejectFrame));
    return S_OK;
}

HRESULT ScriptedPortService::Receive(PortOp op, BYTE* buffer, ULONG count, ULONG timeout) {
    PortCall call = Call(op);
    call.count = count;
    call.timeout = timeout;
    log_->push_back(std::move(call));
    if (script_.empty()) return E_FAIL;
    const ScriptedGet next = std::move(script_.front());
    script_.pop_front();
    const std::size_t copied = std::min<std::size_t>(next.bytes.size(), count);
    if (buffer != nullptr && copied > 0) std::memcpy(buffer, next.bytes.data(), copied);
    const bool frames = op == PortOp::GetFrame || op == PortOp::GetFrameInRun;
    if (next.garbled && frames) return PORT_E_GARBLED;
    if (next.unsure && frames) return PORT_E_UNSURE;
    return next.arrives && next.bytes.size() == count ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE ScriptedPortService::Put(const BYTE* buffer, ULONG length) {
    PortCall call = Call(PortOp::Put);
    if (buffer != nullptr) call.bytes.assign(buffer, buffer + length);
    log_->push_back(std::move(call));
    return ResultOf(PortOp::Put);
}

// ---- ScriptedPortFactory ----

ScriptedPortFactory::ScriptedPortFactory(CallLog* log) : log_(log) {}

HRESULT STDMETHODCALLTYPE ScriptedPortFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ScriptedPortFactory::AddRef() {
    return ++refCount_;
}

ULONG STDMETHODCALLTYPE ScriptedPortFactory::Release() {
    return refCount_ == 0 ? 0 : --refCount_;
}

HRESULT STDMETHODCALLTYPE ScriptedPortFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ++createCount_;
    if (FAILED(createResult_)) return createResult_;
    if (offered_.empty()) return E_OUTOFMEMORY;
    ScriptedPortService* service = offered_.front();
    offered_.pop_front();
    if (log_ != nullptr) log_->push_back(CreatedCall(service->Name()));
    return service->QueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE ScriptedPortFactory::LockServer(BOOL) {
    return S_OK;
}

// ---- ScopedPortServiceRegistration ----

ScopedPortServiceRegistration::ScopedPortServiceRegistration(IClassFactory* factory) {
    platform::RegisterInProcessFactory(kPortServiceProgId, factory);
}

ScopedPortServiceRegistration::~ScopedPortServiceRegistration() {
    platform::UnregisterInProcessFactory(kPortServiceProgId);
}

} // namespace testsupport
