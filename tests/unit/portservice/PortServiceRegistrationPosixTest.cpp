// Registration in a scratch registry file, and class creation finding the service module through it.
#include "platform/ClassCreation.h"
#include "platform/Registry.h"
#include "port/IPortService.h"
#include "portservice/PortService.h"
#include "portservice/PortServiceRegistration.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace {

using platform::Hive;
using platform::RegistryKey;
using portservice::PortServiceRegistration;

constexpr char kClassKey[] = "CLSID\\{84F002FC-23B1-4F56-9C2B-35F37C0E92B6}";

std::string ReadValue(const std::string& path, const std::string& name = "") {
    RegistryKey key;
    std::string value;
    if (!key.Open(Hive::ClassesRoot, path) || !key.ReadString(name, value)) return "<missing>";
    return value;
}

bool KeyExists(const std::string& path) {
    RegistryKey key;
    return key.Open(Hive::ClassesRoot, path);
}

class ScratchRegistry : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch_;
    testsupport::ScopedEnv registry_{"QVT_REGISTRY", (scratch_.Path() / "registry.reg").string().c_str()};
};

TEST_F(ScratchRegistry, RegisterWritesTheProgIdAndTheClassKeys) {
    ASSERT_EQ(PortServiceRegistration::Register("/opt/qvt/libqvtportservice.so"), S_OK);
    struct Case {
        std::string path;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Linewarden.Linewarden.1\\CLSID", "", "{84F002FC-23B1-4F56-9C2B-35F37C0E92B6}"},
        {std::string(kClassKey) + "\\ProgID", "", "Linewarden.Linewarden.1"},
        {std::string(kClassKey) + "\\InprocServer32", "", "/opt/qvt/libqvtportservice.so"},
        {std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", "Both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name);
        EXPECT_EQ(ReadValue(c.path, c.name), c.value);
    }
    EXPECT_EQ(PortServiceRegistration::Register(""), E_INVALIDARG);
}

TEST_F(ScratchRegistry, UnregisterRemovesTheKeysButLeavesAProgIdThatAnotherClassTookOver) {
    ASSERT_EQ(PortServiceRegistration::Register("/opt/qvt/libqvtportservice.so"), S_OK);
    ASSERT_EQ(PortServiceRegistration::Unregister(), S_OK);
    EXPECT_FALSE(KeyExists("Linewarden.Linewarden.1"));
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_EQ(PortServiceRegistration::Unregister(), S_OK) << "nothing left to remove";

    ASSERT_EQ(PortServiceRegistration::Register("/opt/qvt/libqvtportservice.so"), S_OK);
    {
        RegistryKey key;
        ASSERT_TRUE(key.Create(Hive::ClassesRoot, "Linewarden.Linewarden.1\\CLSID"));
        ASSERT_TRUE(key.WriteString("", "{B22CC305-E225-455C-9CDC-036B3ED211B0}"));
    }
    ASSERT_EQ(PortServiceRegistration::Unregister(), S_OK);
    EXPECT_EQ(ReadValue("Linewarden.Linewarden.1\\CLSID"), "{B22CC305-E225-455C-9CDC-036B3ED211B0}");
    EXPECT_FALSE(KeyExists(kClassKey));
}

// The module registers itself with its own path, and class creation then finds and loads it.
TEST_F(ScratchRegistry, TheModuleRegistersItselfAndIsCreatedByItsProgId) {
    void* module = ::dlopen(QVT_PORTSERVICE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(ReadValue(std::string(kClassKey) + "\\InprocServer32"),
              std::filesystem::canonical(QVT_PORTSERVICE_MODULE).string());

    void* object = nullptr;
    ASSERT_EQ(platform::CreateInstanceByProgId(kPortServiceProgId, IID_IPortService, &object), S_OK);
    auto* service = static_cast<IPortService*>(object);
    EXPECT_EQ(service->Open(platform::AsOleText(u"COM:3,9600,X,8,1")),
              portservice::PortService::kBadLineDefinition);
    BYTE byte = 0;
    EXPECT_EQ(service->Put(&byte, 1), portservice::PortService::kNotOpen);
    EXPECT_EQ(service->Release(), 0u);

    auto unregisterServer = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllUnregisterServer"));
    ASSERT_NE(unregisterServer, nullptr);
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(platform::CreateInstanceByProgId(kPortServiceProgId, IID_IPortService, &object),
              CO_E_CLASSSTRING);
    ::dlclose(module);
}

} // namespace
