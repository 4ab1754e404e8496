// An object of class Qvt as a host holds it, on a line whose far end is a scripted port service, with its
// catalogue beside a scratch registration of the class and a scripted user interface in front of the
// system's.
#pragma once

#include "LinkTestHooks.h"
#include "link/QvtLink.h"
#include "platform/ErrorInfo.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "protocol/QvtProtocol.h"
#include "support/ScriptedPortService.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<std::uint8_t>;
using testsupport::CallLog;
using testsupport::Frame;

inline constexpr char kCatalogue[] = "[ERR]\r\n"
                                     "0,\"All went well\"\r\n"
                                     "1,\"Refused by the drive\"\r\n"
                                     "3,\"Damaged reply\"\r\n"
                                     "111,\"No reply in time\"\r\n"
                                     "[OTHER]\r\n"
                                     "5,\"Not an outcome\"\r\n";

// A host string that frees itself.
class HostString {
public:
    HostString() = default;
    explicit HostString(const char16_t* text) : text_(SysAllocString(platform::AsOleText(text))) {}
    ~HostString() { SysFreeString(text_); }
    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;

    BSTR get() const { return text_; }
    BSTR* out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    bool IsNull() const { return text_ == nullptr; }
    std::u16string Text() const {
        return text_ != nullptr ? std::u16string(platform::FromOleText(text_), SysStringLen(text_)) : u"";
    }

private:
    BSTR text_ = nullptr;
};

// Registers the class with its library in a scratch folder, where the catalogue is written.
class ScratchClassRegistration {
public:
    explicit ScratchClassRegistration(const char* catalogue)
        : registryFile_("QVT_REGISTRY", (folder_.Path() / "registry.reg").string().c_str()) {
        platform::RegistryKey server;
        EXPECT_TRUE(server.Create(platform::Hive::ClassesRoot, ClassKey() + "\\InprocServer32"));
        EXPECT_TRUE(server.WriteString("", (folder_.Path() / "qvtdevice.lib").string()));
        if (catalogue != nullptr) folder_.Write("QVT.ERR", catalogue);
    }
    ~ScratchClassRegistration() {
        platform::RegistryKey::DeleteTree(platform::Hive::ClassesRoot, ClassKey());
    }

private:
    static std::string ClassKey() { return std::string("CLSID\\") + kQvtClassIdText; }

    testsupport::ScratchDir folder_;
    testsupport::ScopedEnv registryFile_;
};

// A port service that also notes the drive address the object's engine holds at each exchange, and that
// says why an open it fails failed, as the real one does, when given a text for it.
class AddressWatchingPort : public testsupport::ScriptedPortService {
public:
    using ScriptedPortService::ScriptedPortService;
    void Watch(IDeviceLink* link) { link_ = link; }
    const std::vector<SHORT>& AddressesSeen() const { return seen_; }
    std::u16string openFailureText;

    HRESULT STDMETHODCALLTYPE Open(const OLECHAR* lineSettings) override {
        const HRESULT result = ScriptedPortService::Open(lineSettings);
        if (FAILED(result) && !openFailureText.empty())
            platform::PostErrorInfo(u"QvtPortService.PortService", openFailureText);
        return result;
    }

    HRESULT STDMETHODCALLTYPE Get(BYTE* buffer, ULONG count, ULONG timeout) override {
        if (link_ != nullptr) {
            SHORT address = -1;
            link_->get_Address(&address);
            seen_.push_back(address);
        }
        return ScriptedPortService::Get(buffer, count, timeout);
    }

private:
    IDeviceLink* link_ = nullptr;
    std::vector<SHORT> seen_;
};

class LinkTest : public ::testing::Test {
protected:
    explicit LinkTest(const char* catalogue = kCatalogue) : registration_(catalogue) {
        factory.Offer(first);
        factory.Offer(second);
        platform::SetUserInterfaceOverride(&ui);
        QvtProtocol::VariantA = 0;
        QvtProtocol::Variant9 = 0;
        QvtProtocol::HistoryCount = 0;
        EXPECT_EQ(CreateQvtLink(linktest::kHost, nullptr, IID_IQvt, reinterpret_cast<void**>(&link)), S_OK);
    }
    ~LinkTest() override {
        if (link != nullptr) link->Release();
        platform::SetUserInterfaceOverride(nullptr);
    }

    // Opens COM1 on the first scripted service and forgets the calls so far.
    void Activate(const char16_t* argument = u"COM:1") {
        HostString name(argument);
        ASSERT_EQ(link->Init(name.get()), S_OK);
        log.clear();
    }

    ScratchClassRegistration registration_;
    CallLog log;
    AddressWatchingPort first{"port", &log};
    AddressWatchingPort second{"second", &log};
    testsupport::ScriptedPortFactory factory{&log};
    testsupport::ScopedPortServiceRegistration portService{&factory};
    testsupport::ScriptedUserInterface ui;
    IQvt* link = nullptr;
};

// What the service sees for one engine operation: the reset, then each request and the wait for its reply.
inline CallLog OperationLog(const std::vector<Bytes>& requests, std::uint32_t timeout = 1000) {
    CallLog calls{testsupport::ResetCall()};
    for (const Bytes& request : requests) {
        calls.push_back(testsupport::PutCall(request));
        calls.push_back(testsupport::GetCall(4, timeout));
    }
    return calls;
}

// A drive that accepts and answers the data word low, high.
inline Bytes Word(std::uint8_t low, std::uint8_t high) {
    return Frame(0x00, low, high);
}

inline void Queue(testsupport::ScriptedPortService& service, const std::vector<Bytes>& replies) {
    for (const Bytes& reply : replies) {
        if (reply.empty())
            service.QueueTimeout();
        else
            service.QueueReply(reply);
    }
}

} // namespace linktest
