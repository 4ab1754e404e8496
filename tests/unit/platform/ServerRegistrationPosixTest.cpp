// Registering a module as the hosts do it for the installed modules: a module that cannot be loaded or
// has no entry point gives its own result and a reason naming the file, and nothing reaches the registry
// file; a real module enters itself there.
#include "platform/ServerRegistration.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct RefusedModule {
    const char* name;
    std::string path;
    HRESULT result;
    std::string reason;
};

class ServerRegistrationTest : public ::testing::Test {
protected:
    ServerRegistrationTest()
        : file_(scratch_.Path() / "registry.reg"), registryFile_("QVT_REGISTRY", file_.c_str()) {}

    testsupport::ScratchDir scratch_;
    std::filesystem::path file_;
    testsupport::ScopedEnv registryFile_;
};

TEST_F(ServerRegistrationTest, AModuleThatCannotRegisterSaysWhyAndWritesNothing) {
    const std::string missing = (scratch_.Path() / "libnothere.so").string();
    const std::string notAModule = scratch_.Write("libtext.so", "not a shared object").string();
    const RefusedModule cases[] = {
        {"missing file", missing, CO_E_DLLNOTFOUND, "cannot load " + missing + ": "},
        {"not a shared object", notAModule, CO_E_DLLNOTFOUND, "cannot load " + notAModule + ": "},
        {"no DllRegisterServer", QVT_TEST_PORT_MODULE, CO_E_ERRORINDLL,
         std::string(QVT_TEST_PORT_MODULE) + " has no DllRegisterServer"},
    };
    for (const RefusedModule& refused : cases) {
        std::string why;
        EXPECT_EQ(platform::RegisterServerModule(refused.path, why), refused.result) << refused.name;
        EXPECT_EQ(why.substr(0, refused.reason.size()), refused.reason) << refused.name << ": " << why;
    }
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(ServerRegistrationTest, AModuleEntersItselfUnderItsOwnPath) {
    std::string why;
    ASSERT_EQ(platform::RegisterServerModule(QVT_PORTSERVICE_MODULE, why), S_OK) << why;
    EXPECT_TRUE(why.empty());
    const std::string text = testsupport::ReadFileBytes(file_);
    EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\Linewarden.Linewarden.1\\CLSID]"), std::string::npos) << text;
    EXPECT_NE(
        text.find(std::string("@=\"") + std::filesystem::canonical(QVT_PORTSERVICE_MODULE).string() + "\""),
        std::string::npos)
        << text;
}

} // namespace
