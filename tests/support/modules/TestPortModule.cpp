// A loadable module that serves one port service class the way an installed component does: through
// DllGetClassObject and a class factory. Its service accepts every call and answers each Get with the
// bytes 00 34 12 26. The tests of class creation through the registry load it; they read what it saw
// through the query functions at the end. At each Open it also looks up the port's endpoint text as the
// port service does (a line a host handed over on the thread, else the port map), and appends it to the file
// QVT_TEST_PORT_RECORD names, if any: a host's test registers it in the port service's place to see what the
// map held when its line opened. And to the file QVT_TEST_PORT_ENVIRONMENT names, if any, a line of the
// variables of the port map and the trace (QVT_PORT_COMn, QVT_TRACE) that the environment held then: a host
// must leave them as they are.
#include "platform/Text.h"
#include "platform/UnservedDispatch.h"
#include "platform/com.h"
#include "port/IPortLines.h"
#include "port/IPortService.h"
#include "portservice/HandedLines.h"
#include "portservice/LineDefinition.h"
#include "portservice/PortMap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// {B22CC305-E225-455C-9CDC-036B3ED211B0}
constexpr CLSID kTestPortClass = {
    0xB22CC305, 0xE225, 0x455C, {0x9C, 0xDC, 0x03, 0x6B, 0x3E, 0xD2, 0x11, 0xB0}};
constexpr IID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::atomic<int> liveObjects{0};
std::u16string lastLineSettings;
std::string lastEndpointText;

void RecordEnvironment() {
    const char* record = std::getenv("QVT_TEST_PORT_ENVIRONMENT");
    if (record == nullptr || *record == '\0') return;
    std::string seen;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("QVT_PORT_COM", 0) == 0 || text.rfind("QVT_TRACE=", 0) == 0)
            seen += (seen.empty() ? "" : " ") + text;
    }
    std::ofstream(record, std::ios::binary | std::ios::app) << seen << '\n';
}

void RecordEndpoint(const std::u16string& lineSettings) {
    RecordEnvironment();
    const auto port = portservice::LineDefinition::ParsePort(platform::WideToAnsi(lineSettings));
    const auto handed = port ? portservice::HandedLines::Take(*port) : std::nullopt;
    lastEndpointText = handed ? handed->endpointText
                       : port ? portservice::PortMap::EndpointTextFor(*port)
                              : std::string();
    if (const char* record = std::getenv("QVT_TEST_PORT_RECORD"); record != nullptr && *record != '\0')
        std::ofstream(record, std::ios::binary | std::ios::app) << lastEndpointText << '\n';
}

class TestPortService : public platform::UnservedDispatch<IPortService>, public IPortLines {
public:
    TestPortService() { ++liveObjects; }
    virtual ~TestPortService() { --liveObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (iid == IID_IPortLines) {
            *object = static_cast<IPortLines*>(this);
            AddRef();
            return S_OK;
        }
        if (!(iid == kUnknown) && !(iid == kDispatch) && !(iid == IID_IPortService)) return E_NOINTERFACE;
        *object = static_cast<IPortService*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* lineSettings) override {
        lastLineSettings = lineSettings != nullptr ? std::u16string(lineSettings) : u"<null>";
        RecordEndpoint(lastLineSettings);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Lock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG) override {
        static const BYTE reply[4] = {0x00, 0x34, 0x12, 0x26};
        if (count > sizeof reply) return E_FAIL;
        std::memcpy(buffer, reply, count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Put(const BYTE*, ULONG) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE HandLine(ULONG port, const OLECHAR* endpoint, const OLECHAR* name,
                                       const OLECHAR*) override {
        portservice::HandedLine line;
        line.port = static_cast<int>(port);
        line.endpointText = platform::WideToAnsi(endpoint);
        line.name = platform::WideToAnsi(name);
        portservice::HandedLines::Hand(std::move(line));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ForgetLine() override {
        portservice::HandedLines::Forget();
        return S_OK;
    }

private:
    std::atomic<ULONG> count_{0};
};

class TestPortFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!(iid == kUnknown) && !(iid == kClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The factory is static: it lives as long as the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* service = new TestPortService;
        service->AddRef();
        const HRESULT hr = service->QueryInterface(iid, object);
        service->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

TestPortFactory factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
    *object = nullptr;
    if (!(classId == kTestPortClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

extern "C" int TestPortModuleLiveObjects() {
    return liveObjects;
}
extern "C" const char16_t* TestPortModuleLastLineSettings() {
    return lastLineSettings.c_str();
}
extern "C" const char* TestPortModuleLastEndpointText() {
    return lastEndpointText.c_str();
}
