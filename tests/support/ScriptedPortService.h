// A port service for the tests: an IPortService that records every call made on it, in order, into a
// call log (which several instances and their factory may share), and answers each Get from a script of
// replies, missing replies and damaged replies. Results of the other operations can be set to fail.
//
// The instances are owned by the test, not by their reference count: the count is tracked and checked
// (a release too many is recorded), and the object stays valid when it drops to 0.
#pragma once

#include "platform/UnservedDispatch.h"
#include "platform/com.h"
#include "port/IPortFrames.h"
#include "port/IPortReadRuns.h"
#include "port/IPortService.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

enum class PortOp {
    Created,
    Open,
    Close,
    Reset,
    Lock,
    Unlock,
    Get,
    Put,
    Released,
    GetFrame,
    RejectFrame,
    GetFrameInRun
};

struct PortCall {
    PortOp op = PortOp::Reset;
    std::string service;             // the name of the instance
    std::optional<std::string> text; // Open: the line settings text (UTF-8); none for a null text
    std::vector<std::uint8_t> bytes; // Put: the bytes sent
    std::uint32_t count = 0;         // Get, GetFrame: the byte count asked for
    std::uint32_t timeout = 0;       // Get, GetFrame: the timeout

    bool operator==(const PortCall& other) const = default;
};

void PrintTo(const PortCall& call, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const PortCall& call);

// Expected calls, for comparing against a log. service "" matches the default instance name.
PortCall CreatedCall(const std::string& service = "port");
PortCall OpenCall(std::optional<std::string> text, const std::string& service = "port");
PortCall CloseCall(const std::string& service = "port");
PortCall ResetCall(const std::string& service = "port");
PortCall LockCall(const std::string& service = "port");
PortCall UnlockCall(const std::string& service = "port");
PortCall GetCall(std::uint32_t count, std::uint32_t timeout, const std::string& service = "port");
PortCall PutCall(std::vector<std::uint8_t> bytes, const std::string& service = "port");
PortCall GetFrameCall(std::uint32_t count, std::uint32_t timeout, const std::string& service = "port");
PortCall RejectFrameCall(const std::string& service = "port");
PortCall GetFrameInRunCall(std::uint32_t count, std::uint32_t timeout, const std::string& service = "port");
PortCall ReleasedCall(const std::string& service = "port");

using CallLog = std::vector<PortCall>;

// A 4-byte frame with its check byte (the XOR of the other three).
std::vector<std::uint8_t> Frame(std::uint8_t first, std::uint8_t low, std::uint8_t high);
// The same frame with a check byte that does not match.
std::vector<std::uint8_t> DamagedFrame(std::uint8_t first, std::uint8_t low, std::uint8_t high);

// With SetOffersFrames(true) it also serves IPortFrames: GetFrame takes the same script as Get; with
// SetOffersReadRuns(true) IPortReadRuns as well, whose GetFrameInRun does too.
class ScriptedPortService : public platform::UnservedDispatch<IPortService>,
                            public IPortFrames,
                            public IPortReadRuns {
public:
    // log null: the instance keeps a log of its own.
    explicit ScriptedPortService(std::string name = "port", CallLog* log = nullptr);
    ScriptedPortService(const ScriptedPortService&) = delete;
    ScriptedPortService& operator=(const ScriptedPortService&) = delete;
    virtual ~ScriptedPortService() = default;

    // ---- The script of Get: each Get takes the next entry; an empty script answers as a timeout. ----
    // A reply arrives: the bytes are copied into the buffer (at most the count asked for) and Get
    // succeeds when they are exactly the count.
    void QueueReply(std::vector<std::uint8_t> bytes);
    void QueueReply(std::uint8_t code, std::uint8_t low, std::uint8_t high) {
        QueueReply(Frame(code, low, high));
    }
    // No complete reply in time: the partial bytes, if any, are copied and Get fails.
    void QueueTimeout(std::vector<std::uint8_t> partial = {});
    // Bytes that make no trustworthy frame: GetFrame copies them and fails with PORT_E_GARBLED (Get
    // takes them as a reply).
    void QueueGarbled(std::vector<std::uint8_t> bytes);
    // A frame that may answer an earlier request: GetFrame copies it and fails with PORT_E_UNSURE (Get
    // takes it as a reply).
    void QueueUnsure(std::vector<std::uint8_t> bytes);
    std::size_t PendingReplies() const { return script_.size(); }
    void ClearScript() { script_.clear(); }

    // ---- Results of the other operations (S_OK unless set). ----
    void SetResult(PortOp op, HRESULT result);
    // Whether QueryInterface hands out IPortService (IUnknown and IDispatch always).
    void SetOffersPortService(bool offers) { offersPortService_ = offers; }
    // Whether QueryInterface hands out IPortFrames.
    void SetOffersFrames(bool offers) { offersFrames_ = offers; }
    void SetOffersReadRuns(bool offers) { offersReadRuns_ = offers; }

    const std::string& Name() const { return name_; }
    CallLog& Log() { return *log_; }
    ULONG RefCount() const { return refCount_; }
    bool ReleasedTooOften() const { return releasedTooOften_; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch: not served; the library calls the function table.
    // IPortService
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* lineSettings) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Lock() override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE Put(const BYTE* buffer, ULONG length) override;
    // IPortFrames
    HRESULT STDMETHODCALLTYPE GetFrame(BYTE* buffer, ULONG count, ULONG timeout) override;
    HRESULT STDMETHODCALLTYPE RejectFrame() override;
    // IPortReadRuns
    HRESULT STDMETHODCALLTYPE GetFrameInRun(BYTE* buffer, ULONG count, ULONG timeout) override;

private:
    struct ScriptedGet {
        std::vector<std::uint8_t> bytes;
        bool arrives;
        bool garbled = false;
        bool unsure = false;
    };

    HRESULT Receive(PortOp op, BYTE* buffer, ULONG count, ULONG timeout);

    PortCall Call(PortOp op) const;
    HRESULT ResultOf(PortOp op) const;

    std::string name_;
    CallLog ownLog_;
    CallLog* log_;
    std::deque<ScriptedGet> script_;
    std::vector<std::pair<PortOp, HRESULT>> results_;
    bool offersPortService_ = true;
    bool offersFrames_ = false;
    bool offersReadRuns_ = false;
    ULONG refCount_ = 0;
    bool releasedTooOften_ = false;
};

// A class factory that hands out the given instances, one per CreateInstance, in order; when none is
// left, or when a failure is set, CreateInstance fails. Logs Created for each instance handed out.
class ScriptedPortFactory : public IClassFactory {
public:
    explicit ScriptedPortFactory(CallLog* log = nullptr);
    ScriptedPortFactory(const ScriptedPortFactory&) = delete;
    ScriptedPortFactory& operator=(const ScriptedPortFactory&) = delete;
    virtual ~ScriptedPortFactory() = default;

    void Offer(ScriptedPortService& service) { offered_.push_back(&service); }
    void SetCreateResult(HRESULT result) { createResult_ = result; }
    int CreateCount() const { return createCount_; }
    ULONG RefCount() const { return refCount_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    CallLog* log_;
    std::deque<ScriptedPortService*> offered_;
    HRESULT createResult_ = S_OK;
    int createCount_ = 0;
    ULONG refCount_ = 0;
};

// Puts a factory behind the port service's ProgID for the life of the object.
class ScopedPortServiceRegistration {
public:
    explicit ScopedPortServiceRegistration(IClassFactory* factory);
    ~ScopedPortServiceRegistration();
    ScopedPortServiceRegistration(const ScopedPortServiceRegistration&) = delete;
    ScopedPortServiceRegistration& operator=(const ScopedPortServiceRegistration&) = delete;
};

} // namespace testsupport
