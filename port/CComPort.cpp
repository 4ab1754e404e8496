#include "port/CComPort.h"

#include "platform/ClassCreation.h"
#include "platform/Text.h"
#include "port/IPortFrames.h"
#include "port/IPortReadRuns.h"
#include "port/IPortService.h"

#include <cstdint>
#include <string>

namespace {

constexpr unsigned short kSingleByteTimeout = 1000;

ULONG Low32(unsigned long value) {
    return static_cast<ULONG>(value & 0xFFFFFFFFu);
}

// What a frame receive's result is to the library.
int FrameResult(HRESULT got) {
    if (SUCCEEDED(got)) return 1;
    if (got == PORT_E_GARBLED) return CComPort::kFrameGarbled;
    return got == PORT_E_UNSURE ? CComPort::kFrameUnsure : 0;
}

} // namespace

CComPort::CComPort() : OkFlag(0), Service(nullptr) {}

CComPort::CComPort(const CComPort& other) : OkFlag(other.OkFlag), Service(other.Service) {
    if (Service != nullptr) Service->AddRef();
}

CComPort::~CComPort() {
    close();
}

CComPort& CComPort::operator=(const CComPort& other) {
    OkFlag = other.OkFlag;
    // Taking the new reference first makes assignment to itself harmless.
    if (other.Service != nullptr) other.Service->AddRef();
    if (Service != nullptr) Service->Release();
    Service = other.Service;
    return *this;
}

int CComPort::open(const char* name) {
    close();
    IPortService* service = nullptr;
    const HRESULT created = platform::CreateInstanceByProgId(kPortServiceProgId, IID_IPortService,
                                                             reinterpret_cast<void**>(&service));
    if (FAILED(created) || service == nullptr) return 0;
    Service = service;
    HRESULT opened = E_FAIL;
    try {
        if (name == nullptr) {
            opened = Service->Open(nullptr);
        } else {
            const std::u16string wide = platform::AnsiToWide(name);
            opened = Service->Open(platform::AsOleText(wide.c_str()));
        }
    } catch (...) {
        // Out of memory for the text: the line was not opened.
        opened = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(opened)) return 1;
    Service->Release();
    Service = nullptr;
    return 0;
}

void CComPort::close() {
    if (Service == nullptr) return;
    Service->Close();
    Service->Release();
    Service = nullptr;
}

int CComPort::lock(unsigned long /*timeout*/) {
    if (Service == nullptr) return 0;
    return SUCCEEDED(Service->Lock()) ? 1 : 0;
}

void CComPort::unlock() {
    if (Service != nullptr) Service->Unlock();
}

int CComPort::get(unsigned char* buffer, unsigned short timeout, unsigned long count) {
    if (Service == nullptr) return 0;
    // The service takes the count before the timeout.
    return SUCCEEDED(Service->Get(buffer, Low32(count), timeout)) ? 1 : 0;
}

int CComPort::get(unsigned char* buffer) {
    return get(buffer, kSingleByteTimeout, 1);
}

unsigned char CComPort::get() {
    return 0;
}

// The frame interface is asked for at each use: the exported layout has no room to keep it.
int CComPort::get_frame(unsigned char* buffer, unsigned short timeout, unsigned long count) {
    if (Service == nullptr) return 0;
    IPortFrames* frames = nullptr;
    if (FAILED(Service->QueryInterface(IID_IPortFrames, reinterpret_cast<void**>(&frames))) ||
        frames == nullptr)
        return get(buffer, timeout, count);
    const HRESULT got = frames->GetFrame(buffer, Low32(count), timeout);
    frames->Release();
    return FrameResult(got);
}

int CComPort::get_frame_in_run(unsigned char* buffer, unsigned short timeout, unsigned long count) {
    if (Service == nullptr) return 0;
    IPortReadRuns* runs = nullptr;
    if (FAILED(Service->QueryInterface(IID_IPortReadRuns, reinterpret_cast<void**>(&runs))) ||
        runs == nullptr)
        return get_frame(buffer, timeout, count);
    const HRESULT got = runs->GetFrameInRun(buffer, Low32(count), timeout);
    runs->Release();
    return FrameResult(got);
}

void CComPort::reject_frame() {
    if (Service == nullptr) return;
    IPortFrames* frames = nullptr;
    if (FAILED(Service->QueryInterface(IID_IPortFrames, reinterpret_cast<void**>(&frames))) ||
        frames == nullptr)
        return;
    frames->RejectFrame();
    frames->Release();
}

int CComPort::put(unsigned char byte) {
    return put(&byte, 1);
}

int CComPort::put(unsigned char* data, unsigned long length) {
    if (Service == nullptr) return 0;
    return SUCCEEDED(Service->Put(data, Low32(length))) ? 1 : 0;
}

void CComPort::reset() {
    if (Service != nullptr) Service->Reset();
}

void CComPort::sbreak() {}

int CComPort::com_ok() {
    return OkFlag;
}
