// qvtdevice::Register, what qvt register runs: a library of the build tree has no module installed beside
// it, so it registers the build's modules, the port service first, in the registry file QVT_REGISTRY names.
#include "qvtdevice/Drive.h"

#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The class a ProgID names in the registry file, "" when it names none.
std::string ClassOf(const std::string& progId) {
    platform::RegistryKey key;
    std::string classId;
    if (!key.Open(platform::Hive::ClassesRoot, progId + "\\CLSID") || !key.ReadString("", classId)) return {};
    return classId;
}

TEST(Register, EntersTheBuildsPortServiceThenItsObjectAndNamesThemInThatOrder) {
    testsupport::ScratchDir scratch;
    const std::string registry = (scratch.Path() / "registered.reg").string();
    testsupport::ScopedEnv file("QVT_REGISTRY", registry.c_str());

    const qvtdevice::Result<std::vector<std::string>> registered = qvtdevice::Register();

    ASSERT_TRUE(registered.ok()) << registered.text;
    EXPECT_EQ(registered.value, (std::vector<std::string>{QVT_PORTSERVICE_MODULE, QVT_DEVICE_MODULE}));
    EXPECT_EQ(ClassOf("Linewarden.Linewarden.1"), "{84F002FC-23B1-4F56-9C2B-35F37C0E92B6}");
    EXPECT_EQ(ClassOf("QvtDevice.Qvt.1"), "{E01C464F-4637-435B-8DB9-62AA234DAD43}");
}

TEST(Register, StopsAtTheFirstModuleThatCannotBeRegisteredAndNamesIt) {
    testsupport::ScratchDir scratch;
    // No registry file can be made below a plain file.
    const std::string registry = (scratch.Write("plain", "") / "registered.reg").string();
    testsupport::ScopedEnv file("QVT_REGISTRY", registry.c_str());

    const qvtdevice::Result<std::vector<std::string>> registered = qvtdevice::Register();

    EXPECT_EQ(registered.outcome, qvtdevice::Outcome::NotOpened);
    EXPECT_NE(registered.text.find(QVT_PORTSERVICE_MODULE), std::string::npos) << registered.text;
    EXPECT_NE(registered.hresult, 0);
    EXPECT_TRUE(registered.value.empty()) << registered.value.front();
}

} // namespace
