// Registration of the module into a registry file of the test's own: the keys and values exactly as the
// file holds them afterwards, registering again, unregistering beside other entries, a protocol list
// that cannot be written, and the registration script's interpreter on its own.
#include "catalogue/ErrorCatalogue.h"
#include "link/IDeviceLink.h"
#include "module/ModuleRegistration.h"
#include "module/RegistrationScript.h"
#include "platform/ClassCreation.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

namespace {

using testsupport::ReadFileBytes;

constexpr char kModulePath[] = "/opt/it's here/libqvtdevice.so";

const std::string kProtocolKey = R"([HKEY_LOCAL_MACHINE\Software]

[HKEY_LOCAL_MACHINE\Software\TavoApps]

[HKEY_LOCAL_MACHINE\Software\TavoApps\Gantrydesk1]
"ProtDesc7"="QVT Protocol"
"ProtName7"="Qvt"
"ProtIntf7"="QvtDevice.Qvt.1"
)";

std::string ClassKeys(const std::string& modulePath) {
    return R"(
[HKEY_CLASSES_ROOT\QvtDevice.Qvt.1]
@="Qvt Class"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt.1\CLSID]
@="{E01C464F-4637-435B-8DB9-62AA234DAD43}"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt]
@="Qvt Class"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt\CLSID]
@="{E01C464F-4637-435B-8DB9-62AA234DAD43}"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt\CurVer]
@="QvtDevice.Qvt.1"

[HKEY_CLASSES_ROOT\CLSID]

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}]
@="Qvt Class"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\ProgID]
@="QvtDevice.Qvt.1"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\VersionIndependentProgID]
@="QvtDevice.Qvt"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\Programmable]

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\InprocServer32]
@=")" + modulePath +
           R"("
"ThreadingModel"="Apartment"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\TypeLib]
@="{40B028FB-E230-47D8-A15A-9F8851C5C060}"
)";
}

class RegistrationTest : public ::testing::Test {
protected:
    std::filesystem::path RegistryFile() const { return scratch_.Path() / "registry.reg"; }
    void UseRegistry(const std::filesystem::path& file) {
        env_.emplace("QVT_REGISTRY", file.string().c_str());
    }
    void SetUp() override { UseRegistry(RegistryFile()); }
    void Preset(const std::string& text) { scratch_.Write("registry.reg", text); }
    std::string Registry() const { return ReadFileBytes(RegistryFile()); }

    testsupport::ScratchDir scratch_;
    std::optional<testsupport::ScopedEnv> env_;
};

TEST_F(RegistrationTest, AnEmptyRegistryGetsTheProtocolSlotAndTheClassExactly) {
    ASSERT_EQ(ModuleRegistration::Register(kModulePath), S_OK);
    // The path's apostrophe is doubled for the script and single in the stored value.
    EXPECT_EQ(Registry(), "REGEDIT4\n\n" + kProtocolKey + ClassKeys(kModulePath));
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesWhatRegisteringOnceLeaves) {
    ASSERT_EQ(ModuleRegistration::Register(kModulePath), S_OK);
    const std::string once = Registry();
    ASSERT_EQ(ModuleRegistration::Register(kModulePath), S_OK);
    EXPECT_EQ(Registry(), once);
}

const std::string kOtherEntries = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\TavoApps\Gantrydesk1]
"ProtDesc3"="Other Protocol"
"ProtName7"="Old"
"ProtIntf7"="Old.Thing.1"
"ProtDesc7"="Old protocol"

[HKEY_CLASSES_ROOT\CLSID]

[HKEY_CLASSES_ROOT\CLSID\{11111111-2222-3333-4444-555555555555}]
@="Another class"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}]
@="Left from an old version"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\Stale]
@="x"
)";

TEST_F(RegistrationTest, RegistrationReplacesSlotSevenAndAnOldClassKeyAndKeepsEverythingElse) {
    Preset(kOtherEntries);
    ASSERT_EQ(ModuleRegistration::Register("/lib/q.so"), S_OK);
    EXPECT_EQ(Registry(), R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\TavoApps\Gantrydesk1]
"ProtDesc3"="Other Protocol"
"ProtName7"="Qvt"
"ProtIntf7"="QvtDevice.Qvt.1"
"ProtDesc7"="QVT Protocol"

[HKEY_CLASSES_ROOT\CLSID]

[HKEY_CLASSES_ROOT\CLSID\{11111111-2222-3333-4444-555555555555}]
@="Another class"
)"
                          R"(
[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}]
@="Qvt Class"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\ProgID]
@="QvtDevice.Qvt.1"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\VersionIndependentProgID]
@="QvtDevice.Qvt"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\Programmable]

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\InprocServer32]
@="/lib/q.so"
"ThreadingModel"="Apartment"

[HKEY_CLASSES_ROOT\CLSID\{E01C464F-4637-435B-8DB9-62AA234DAD43}\TypeLib]
@="{40B028FB-E230-47D8-A15A-9F8851C5C060}"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt.1]
@="Qvt Class"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt.1\CLSID]
@="{E01C464F-4637-435B-8DB9-62AA234DAD43}"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt]
@="Qvt Class"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt\CLSID]
@="{E01C464F-4637-435B-8DB9-62AA234DAD43}"

[HKEY_CLASSES_ROOT\QvtDevice.Qvt\CurVer]
@="QvtDevice.Qvt.1"
)");
}

TEST_F(RegistrationTest, UnregistrationRemovesTheSlotValuesAndTheClassAndKeepsTheRest) {
    Preset(kOtherEntries);
    ASSERT_EQ(ModuleRegistration::Register("/lib/q.so"), S_OK);
    EXPECT_EQ(ModuleRegistration::Unregister("/lib/q.so"), S_OK);
    EXPECT_EQ(Registry(), R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\TavoApps\Gantrydesk1]
"ProtDesc3"="Other Protocol"

[HKEY_CLASSES_ROOT\CLSID]

[HKEY_CLASSES_ROOT\CLSID\{11111111-2222-3333-4444-555555555555}]
@="Another class"
)");
    // The key stays even when nothing is left in it, and a second unregistration finds nothing to do.
    ASSERT_EQ(ModuleRegistration::Register("/lib/q.so"), S_OK);
    Preset(R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\TavoApps\Gantrydesk1]
"ProtName7"="Qvt"
)");
    EXPECT_EQ(ModuleRegistration::Unregister("/lib/q.so"), S_OK);
    EXPECT_EQ(ModuleRegistration::Unregister("/lib/q.so"), S_OK);
    EXPECT_EQ(Registry(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\TavoApps\\Gantrydesk1]\n");
}

TEST_F(RegistrationTest, UnregistrationWithoutTheProtocolKeyStillRemovesTheClass) {
    ASSERT_EQ(ModuleRegistration::Register(kModulePath), S_OK);
    ASSERT_TRUE(platform::RegistryKey::DeleteTree(platform::Hive::LocalMachine, "Software\\TavoApps"));
    EXPECT_EQ(ModuleRegistration::Unregister(kModulePath), S_OK);
    EXPECT_EQ(Registry(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n");
}

TEST_F(RegistrationTest, AProtocolListThatCannotBeWrittenStopsRegistrationBeforeTheClass) {
    struct Case {
        const char* name;
        const char* preset; // null: no registry file
    };
    const Case cases[] = {
        {"key missing, cannot be created", "REGEDIT4\n"},
        {"key there, values cannot be written",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\TavoApps\\Gantrydesk1]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchDir scratch;
        const auto file = scratch.Write("registry.reg", c.preset);
        // Writers lock "<file>.lock" first; a folder in its place stops every write, whoever runs the test.
        std::filesystem::create_directory(file.string() + ".lock");
        UseRegistry(file);
        EXPECT_EQ(ModuleRegistration::Register(kModulePath), E_FAIL);
        EXPECT_EQ(ReadFileBytes(file), c.preset);
    }
    // A registry whose folder cannot exist: nothing can be opened or created.
    const auto blocker = scratch_.Write("plain-file", "");
    UseRegistry(blocker / "registry.reg");
    EXPECT_EQ(ModuleRegistration::Register(kModulePath), E_FAIL);
    EXPECT_EQ(ModuleRegistration::Unregister(kModulePath), S_OK);
}

TEST_F(RegistrationTest, DllRegisterServerRecordsTheLoadedModulesOwnPath) {
    // Linked into this program, the module is the program itself.
    char self[PATH_MAX];
    ASSERT_NE(::realpath("/proc/self/exe", self), nullptr);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(Registry(), "REGEDIT4\n\n" + kProtocolKey + ClassKeys(self));
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(Registry(), "REGEDIT4\n\n" + kProtocolKey.substr(0, kProtocolKey.find("\"ProtDesc7\"")) +
                              "\n[HKEY_CLASSES_ROOT\\CLSID]\n");
}

TEST(RegistrationScriptText, ThePlaceholderBecomesThePathWithItsApostrophesDoubled) {
    EXPECT_EQ(RegistrationScript::Expand("a '%MODULE%' b %MODULE%%", "x'y''z"), "a 'x''y''''z' b x''y''''z%");
    EXPECT_EQ(RegistrationScript::Expand("%MODULE", "/p"), "%MODULE");
    EXPECT_EQ(RegistrationScript::Expand("'%MODULE%'", "%MODULE%"), "'%MODULE%'");
}

class RegistrationScriptTest : public RegistrationTest {};

TEST_F(RegistrationScriptTest, RegisterAndUnregisterFollowTheKeyFlags) {
    const char* script = R"(HKLM
{
    NoRemove Kept
    {
        Mine = s 'it''s mine'
        {
            val Named = s 'v'
            'With Space'
        }
        ForceRemove Fresh
    }
}
hkey_classes_root { Top = s '' }
)";
    Preset(R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Kept]
@="kept value"

[HKEY_LOCAL_MACHINE\Kept\Fresh]
"Old"="gone"

[HKEY_LOCAL_MACHINE\Kept\Fresh\Deeper]
)");
    ASSERT_EQ(RegistrationScript::Run(script, RegistrationScript::Mode::Register), S_OK);
    EXPECT_EQ(Registry(), R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Kept]
@="kept value"

[HKEY_LOCAL_MACHINE\Kept\Mine]
@="it's mine"
"Named"="v"

[HKEY_LOCAL_MACHINE\Kept\Mine\With Space]

[HKEY_LOCAL_MACHINE\Kept\Fresh]

[HKEY_CLASSES_ROOT\Top]
@=""
)");
    ASSERT_EQ(RegistrationScript::Run(script, RegistrationScript::Mode::Unregister), S_OK);
    EXPECT_EQ(Registry(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Kept]\n@=\"kept value\"\n");
}

TEST_F(RegistrationScriptTest, AScriptThatDoesNotReadChangesNothing) {
    const char* const scripts[] = {
        "HKCR { Key = s 'open }",          // no closing apostrophe
        "HKCR { Key = s 'x' ",             // no closing brace
        "HKCU { Key }",                    // not a hive of ours
        "HKCR { Key = d '1' }",            // not a string value
        "HKCR { val Name = s 'x' }",       // a value outside any key
        "HKCR { Good } HKCR { Bad\\Key }", // a key name is one name; the good part is not written either
        "HKCR { Key = }",
        "HKCR { {GUID} }", // braces need quoting
        "Key = s 'x'",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Preset("REGEDIT4\n");
        EXPECT_EQ(RegistrationScript::Run(script, RegistrationScript::Mode::Register), E_UNEXPECTED);
        EXPECT_EQ(RegistrationScript::Run(script, RegistrationScript::Mode::Unregister), E_UNEXPECTED);
        EXPECT_EQ(Registry(), "REGEDIT4\n");
    }
}

// Keys nested far deeper than any registration: refused, where reading them once overflowed the stack.
TEST_F(RegistrationScriptTest, AScriptNestedBeyondAnyRegistrationIsRefused) {
    std::string script = "HKCR { ";
    for (int i = 0; i < 20000; ++i)
        script += "a { ";
    script += std::string(20001, '}');
    Preset("REGEDIT4\n");
    EXPECT_EQ(RegistrationScript::Run(script, RegistrationScript::Mode::Register), E_UNEXPECTED);
    EXPECT_EQ(Registry(), "REGEDIT4\n");
}

#ifdef QVT_DEVICE_MODULE
using RegistrationFunction = HRESULT (*)();

TEST_F(RegistrationTest, TheSharedLibraryFindsItsCatalogueBesideItselfThroughItsRegistration) {
    void* module = ::dlopen(QVT_DEVICE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto registerServer = reinterpret_cast<RegistrationFunction>(::dlsym(module, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<RegistrationFunction>(::dlsym(module, "DllUnregisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    EXPECT_NE(::dlsym(module, "DllGetClassObject"), nullptr);
    EXPECT_NE(::dlsym(module, "DllCanUnloadNow"), nullptr);
    // The module's own parts stay inside it.
    EXPECT_EQ(::dlsym(module, "_ZN8platform9LockCountI15ModuleLockCountE3AddEv"), nullptr);

    ASSERT_EQ(registerServer(), S_OK);
    const std::string library = std::filesystem::canonical(QVT_DEVICE_MODULE).string();
    EXPECT_EQ(Registry(), "REGEDIT4\n\n" + kProtocolKey + ClassKeys(library));
    const std::string catalogue = std::filesystem::path(library).parent_path().string() + "/QVT.ERR";
    EXPECT_EQ(LocateCatalogue(kQvtClassIdText), catalogue);
    EXPECT_EQ(ReadFileBytes(catalogue), ReadFileBytes(std::string(QVT_SOURCE_DIR) + "/catalogue/QVT.ERR"));

    // An object made by ProgID from the registered library has read that catalogue.
    IDeviceLink* link = nullptr;
    ASSERT_EQ(platform::CreateInstanceByProgId(kQvtProgId, IID_IDeviceLink, reinterpret_cast<void**>(&link)),
              S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(link->get_ErrorString(&text), S_OK);
    EXPECT_EQ(platform::WideToAnsi(text ? platform::FromOleText(text) : u""), "The operation succeeded");
    SysFreeString(text);
    link->Release();

    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(LocateCatalogue(kQvtClassIdText), "QVT.ERR");
    // The library stays loaded: the class creation keeps it, as a COM runtime would while objects may live.
}
#endif

} // namespace
