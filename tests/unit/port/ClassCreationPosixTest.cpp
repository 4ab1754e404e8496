// Class creation through the registry file and a loadable module, as the port service is found on a
// system without COM: ProgID -> CLSID -> InprocServer32 -> DllGetClassObject.
#include "platform/ClassCreation.h"
#include "platform/Registry.h"
#include "port/CComPort.h"
#include "port/IPortService.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

constexpr char kServedClass[] = "{B22CC305-E225-455C-9CDC-036B3ED211B0}";
constexpr char kOtherClass[] = "{30F80ED3-C997-4028-AC56-4B4FB566481E}";

class ClassCreationThroughRegistry : public ::testing::Test {
protected:
    void Register(const std::string& progId, const char* classText, const std::string& modulePath) {
        platform::RegistryKey key;
        ASSERT_TRUE(key.Create(platform::Hive::ClassesRoot, progId + "\\CLSID"));
        ASSERT_TRUE(key.WriteString("", classText));
        if (modulePath.empty()) return;
        platform::RegistryKey server;
        ASSERT_TRUE(server.Create(platform::Hive::ClassesRoot,
                                  std::string("CLSID\\") + classText + "\\InprocServer32"));
        ASSERT_TRUE(server.WriteString("", modulePath));
    }

    static HRESULT Create(const char16_t* progId, void** out) {
        return platform::CreateInstanceByProgId(progId, IID_IPortService, out);
    }

    // The module's own view of what it served.
    static int LiveObjects() { return Query<int (*)()>("TestPortModuleLiveObjects")(); }
    static std::u16string LastLineSettings() {
        return Query<const char16_t* (*)()>("TestPortModuleLastLineSettings")();
    }

    template <typename Function> static Function Query(const char* name) {
        void* module = ::dlopen(QVT_TEST_PORT_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr);
        auto function = reinterpret_cast<Function>(::dlsym(module, name));
        EXPECT_NE(function, nullptr);
        return function;
    }

    testsupport::ScratchDir scratch;
    testsupport::ScopedEnv registry{"QVT_REGISTRY", (scratch.Path() / "registry.reg").string().c_str()};
};

TEST_F(ClassCreationThroughRegistry, CreatesTheClassFromItsModule) {
    Register("Test.Served.1", kServedClass, QVT_TEST_PORT_MODULE);
    IPortService* service = nullptr;
    ASSERT_EQ(Create(u"test.served.1", reinterpret_cast<void**>(&service)), S_OK);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(LiveObjects(), 1);
    BYTE reply[4] = {};
    EXPECT_EQ(service->Get(reply, 4, 1000), S_OK);
    EXPECT_EQ(reply[1], 0x34);
    service->Release();
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(ClassCreationThroughRegistry, OpensThePortServiceRegisteredUnderItsProgId) {
    Register("Linewarden.Linewarden.1", kServedClass, QVT_TEST_PORT_MODULE);
    {
        CComPort port;
        ASSERT_EQ(port.open("COM:3,9600,E,8,1"), 1);
        EXPECT_EQ(LastLineSettings(), u"COM:3,9600,E,8,1");
        unsigned char reply[4] = {};
        EXPECT_EQ(port.get(reply, 500, 4), 1);
        EXPECT_EQ(reply[3], 0x26);
        EXPECT_EQ(LiveObjects(), 1);
    }
    EXPECT_EQ(LiveObjects(), 0);
}

struct FailureCase {
    const char* name;
    const char* classText;
    std::string modulePath; // empty: no InprocServer32 key
    HRESULT expected;
};

TEST_F(ClassCreationThroughRegistry, ReportsWhereTheChainBreaks) {
    // A module that loads but serves no class: the C library, found through one of its functions.
    Dl_info libc{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::dlerror), &libc), 0);
    const FailureCase cases[] = {
        {"class text malformed", "{B22CC305-E225-455C-9CDC-036B3ED211B}", QVT_TEST_PORT_MODULE,
         CO_E_CLASSSTRING},
        {"class text not braced", "B22CC305-E225-455C-9CDC-036B3ED211B0", QVT_TEST_PORT_MODULE,
         CO_E_CLASSSTRING},
        {"class without a module", kOtherClass, "", REGDB_E_CLASSNOTREG},
        {"module missing", kOtherClass, (scratch.Path() / "missing.so").string(), CO_E_DLLNOTFOUND},
        {"module without the entry point", kOtherClass, libc.dli_fname, CO_E_ERRORINDLL},
        {"module does not serve the class", kOtherClass, QVT_TEST_PORT_MODULE, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the other class's registration.
        platform::RegistryKey::DeleteTree(platform::Hive::ClassesRoot, std::string("CLSID\\") + kOtherClass);
        Register("Test.Broken.1", c.classText, c.modulePath);
        void* created = &created;
        EXPECT_EQ(Create(u"Test.Broken.1", &created), c.expected);
        EXPECT_EQ(created, nullptr);
    }
}

TEST_F(ClassCreationThroughRegistry, UnregisteredProgIdIsAClassStringError) {
    Register("Test.Other.1", kServedClass, QVT_TEST_PORT_MODULE);
    const char16_t* const progIds[] = {u"Test.Missing.1", u"", u"Test.Other.1\\CLSID", u"CLSID"};
    for (const char16_t* progId : progIds) {
        void* created = &created;
        EXPECT_EQ(Create(progId, &created), CO_E_CLASSSTRING);
        EXPECT_EQ(created, nullptr);
    }
}

TEST_F(ClassCreationThroughRegistry, PortServiceNotRegisteredLeavesThePortClosed) {
    CComPort port;
    EXPECT_EQ(port.open("COM:1,9600,E,8,1"), 0);
    unsigned char byte = 0;
    EXPECT_EQ(port.put(&byte, 1), 0);
    EXPECT_EQ(port.get(&byte), 0);
}

} // namespace
