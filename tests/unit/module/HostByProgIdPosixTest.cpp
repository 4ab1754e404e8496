// End to end, as a host does it: the shared library and the port service registered in a registry file,
// the object created by its ProgID, the line opened on the virtual drive's pseudo-terminal, and
// parameters read and written and the history fetched, through the interface and through IDispatch.
#include "link/IDeviceLink.h"
#include "platform/ClassCreation.h"
#include "support/TestSupport.h"
#include "support/posix/SimProcess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(QVT_DEVICE_MODULE) && defined(QVT_PORTSERVICE_MODULE) && defined(QVT_SIM_PROGRAM)

namespace {

using RegistrationFunction = HRESULT (*)();

HRESULT RegisterModule(const char* path) {
    void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return E_FAIL;
    auto function = reinterpret_cast<RegistrationFunction>(::dlsym(module, "DllRegisterServer"));
    return function == nullptr ? E_FAIL : function();
}

class HostByProgId : public ::testing::Test {
protected:
    void SetUp() override {
        // Oldest first: condition E3 with data 0x2C, code 0x01, condition C4 with 0x05.
        std::string slave, error;
        ASSERT_TRUE(drive_.Start(QVT_SIM_PROGRAM, {"--history-events", "E3:2C,01,C4:05"}, slave, error))
            << error;
        port_.emplace("QVT_PORT_COM3", slave.c_str());
        ASSERT_EQ(RegisterModule(QVT_DEVICE_MODULE), S_OK);
        ASSERT_EQ(RegisterModule(QVT_PORTSERVICE_MODULE), S_OK);
        ASSERT_EQ(
            platform::CreateInstanceByProgId(kQvtProgId, IID_IDeviceLink, reinterpret_cast<void**>(&link_)),
            S_OK);
    }
    void TearDown() override {
        if (link_ != nullptr) link_->Release();
    }

    HRESULT Init(const char16_t* text) {
        BSTR name = SysAllocString(platform::AsOleText(text));
        const HRESULT hr = link_->Init(name);
        SysFreeString(name);
        return hr;
    }

    testsupport::ScratchDir scratch_;
    testsupport::ScopedEnv registry_{"QVT_REGISTRY", (scratch_.Path() / "registry.reg").string().c_str()};
    testsupport::SimProcess drive_;
    std::optional<testsupport::ScopedEnv> port_;
    IDeviceLink* link_ = nullptr;
};

TEST_F(HostByProgId, ReadsWritesAndFetchesTheHistoryOverTheLine) {
    ASSERT_EQ(Init(u"COM:3"), S_OK);
    LONG active = 0;
    SHORT port = 0;
    EXPECT_EQ(link_->get_Active(&active), S_OK);
    EXPECT_EQ(link_->get_Port(&port), S_OK);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(port, 4);

    // Register 5 holds its factory default 0x0505; register 20 takes a new value and gives it back.
    LONG value = -1;
    EXPECT_EQ(link_->get_ParWord(1005, 0, &value), S_OK);
    EXPECT_EQ(value, 0x0505);
    EXPECT_EQ(link_->put_ParWord(1020, 0, 0x1234), S_OK);
    EXPECT_EQ(link_->get_ParWord(1020, 0, &value), S_OK);
    EXPECT_EQ(value, 0x1234);
    LONG success = 0;
    EXPECT_EQ(link_->get_Success(&success), S_OK);
    EXPECT_EQ(success, 1);

    // The history: the read of its size (parameter 65004) tells the engine how many records there are,
    // then the slice at offset 0 reads them afresh.
    LONG sizeCode = 0;
    ASSERT_EQ(link_->get_ParWord(65004, 0, &sizeCode), S_OK);
    BYTE request[5] = {0, 0, 0, 0, 0};
    BYTE slice[97];
    std::fill(std::begin(slice), std::end(slice), 0x77);
    LONG length = 97;
    ASSERT_EQ(link_->Packet(0, request, 5, slice, &length), S_OK);
    std::vector<BYTE> expected(97, 0);
    const BYTE first[] = {0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2C};  // E3 is number 3, mask bit 2
    const BYTE second[] = {0x0C, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}; // 01 is number 12, mask 0x0800
    const BYTE third[] = {0x0A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x05};  // C4 is number 10, mask 0x0200
    std::copy(std::begin(first), std::end(first), expected.begin());
    std::copy(std::begin(second), std::end(second), expected.begin() + 32);
    std::copy(std::begin(third), std::end(third), expected.begin() + 64);
    expected[96] = 0xAA;
    EXPECT_EQ(std::vector<BYTE>(std::begin(slice), std::end(slice)), expected);
    EXPECT_EQ(length, 97);
}

TEST_F(HostByProgId, AScriptHostReachesTheSameLineThroughIDispatch) {
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(link_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    auto idOf = [&](const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(platform::AsOleText(name))};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(dispatch->GetIDsOfNames(GUID{}, names, 1, 0, &id), S_OK);
        return id;
    };
    // A script passes texts and variables by reference and leaves the coercion to Invoke.
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(platform::AsOleText(u"COM:3,9600,E,8,1"));
    DISPPARAMS init{&argument, nullptr, 1, 0};
    ASSERT_EQ(dispatch->Invoke(idOf(u"init"), GUID{}, 0, DISPATCH_METHOD, &init, nullptr, nullptr, nullptr),
              S_OK);
    VariantClear(&argument);

    VARIANT write[3]; // value (named), subI, ipa
    for (auto& v : write)
        VariantInit(&v);
    write[0].vt = VT_BSTR;
    write[0].bstrVal = SysAllocString(platform::AsOleText(u"4661"));
    LONG subIndex = 0;
    write[1].vt = VT_BYREF | VT_I4;
    write[1].plVal = &subIndex;
    write[2].vt = VT_R8;
    write[2].dblVal = 1020;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{write, &putId, 3, 1};
    const DISPID parWord = idOf(u"PARWORD");
    EXPECT_EQ(dispatch->Invoke(parWord, GUID{}, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              S_OK);
    VariantClear(&write[0]);

    VARIANT read[2];
    VariantInit(&read[0]);
    VariantInit(&read[1]);
    read[0].vt = VT_I2;
    read[0].iVal = 0;
    read[1].vt = VT_I4;
    read[1].lVal = 1020;
    DISPPARAMS get{read, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(parWord, GUID{}, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &get, &result,
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 4661);
    dispatch->Release();
}

TEST_F(HostByProgId, AScriptHostFetchesTheHistoryIntoAByteArrayAndReadsWhyASliceWasRefused) {
    ASSERT_EQ(Init(u"COM:3"), S_OK);
    LONG records = 0;
    ASSERT_EQ(link_->get_ParWord(65004, 0, &records), S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(link_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // Offset 0 first (the records read afresh), then offset 8192, past the history, which the engine refuses.
    for (const BYTE offsetHigh : {0x00, 0x20}) {
        SCOPED_TRACE(offsetHigh);
        SAFEARRAY* request = SafeArrayCreateVector(VT_UI1, 0, 5);
        SAFEARRAY* slice = SafeArrayCreateVector(VT_UI1, 0, 97);
        static_cast<BYTE*>(request->pvData)[2] = offsetHigh;
        std::fill_n(static_cast<BYTE*>(slice->pvData), 97, BYTE{0x77});
        LONG length = 97;
        VARIANT arguments[5]; // LenIn, BuffIn, LenOut, BuffOut, CmdId
        for (auto& v : arguments)
            VariantInit(&v);
        arguments[0].vt = VT_BYREF | VT_I4;
        arguments[0].plVal = &length;
        arguments[1].vt = VT_BYREF | VT_ARRAY | VT_UI1;
        arguments[1].pparray = &slice;
        arguments[2].vt = VT_I4;
        arguments[2].lVal = 5;
        arguments[3].vt = VT_ARRAY | VT_UI1;
        arguments[3].parray = request;
        arguments[4].vt = VT_I2;
        DISPPARAMS packet{arguments, nullptr, 5, 0};
        EXCEPINFO exception{};
        const HRESULT hr =
            dispatch->Invoke(0x60020013, GUID{}, 0, DISPATCH_METHOD, &packet, nullptr, &exception, nullptr);
        const std::vector<BYTE> got(static_cast<BYTE*>(slice->pvData),
                                    static_cast<BYTE*>(slice->pvData) + 97);
        if (offsetHigh == 0) {
            EXPECT_EQ(hr, S_OK);
            // The three events of the fixture, oldest first, and the end mark.
            std::vector<BYTE> expected(97, 0);
            for (const auto& [at, record] :
                 {std::pair{0, std::vector<BYTE>{0x03, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2C}},
                  std::pair{32, std::vector<BYTE>{0x0C, 0x00, 0x00, 0x08}},
                  std::pair{64, std::vector<BYTE>{0x0A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x05}}})
                std::copy(record.begin(), record.end(), expected.begin() + at);
            expected[96] = 0xAA;
            EXPECT_EQ(got, expected);
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION);
            EXPECT_EQ(exception.scode, LINK_E_FAILED);
            auto text = [](BSTR b) {
                return b ? std::u16string(platform::FromOleText(b), SysStringLen(b)) : u"";
            };
            EXPECT_EQ(text(exception.bstrSource), u"QvtDevice.Qvt");
            EXPECT_EQ(text(exception.bstrDescription),
                      u"The drive refused the request or the request could not be made");
            EXPECT_EQ(got, std::vector<BYTE>(97, 0x77));
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
        }
        EXPECT_EQ(SafeArrayDestroy(request), S_OK); // not left locked
        EXPECT_EQ(SafeArrayDestroy(slice), S_OK);
    }
    dispatch->Release();
}

TEST_F(HostByProgId, APortWithoutADriveIsRefusedAndTheObjectStaysInactive) {
    testsupport::ScopedEnv nowhere("QVT_PORT_COM5", (scratch_.Path() / "no-such-tty").string().c_str());
    EXPECT_EQ(Init(u"COM:5"), LINK_E_PORTOPEN);
    LONG active = 1;
    EXPECT_EQ(link_->get_Active(&active), S_OK);
    EXPECT_EQ(active, 0);
    LONG value = 42;
    EXPECT_EQ(link_->get_ParWord(1005, 0, &value), LINK_E_NOTREADY);
    EXPECT_EQ(value, 42);
}

} // namespace

#endif
