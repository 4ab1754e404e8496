// Where the catalogue is looked for: beside the library, as its class registration records it. The tests
// register a scratch class: in a scratch registry file on Linux, under HKEY_CLASSES_ROOT\CLSID on Windows
// (removed again afterwards).
#include "catalogue/ErrorCatalogue.h"

#include "CatalogueTestFiles.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

using platform::Hive;
using platform::RegistryKey;

const bool kBackslashPaths = std::filesystem::path::preferred_separator == '\\';

class LocateCatalogueTest : public ::testing::Test {
protected:
    LocateCatalogueTest()
        : registryFile_("QVT_REGISTRY", (files_.Folder() / "registry.reg").string().c_str()) {
        std::random_device random;
        char text[40];
        std::snprintf(text, sizeof text, "{%08X-%04X-4%03X-8%03X-%04X%08X}", random(), random() & 0xFFFF,
                      random() & 0xFFF, random() & 0xFFF, random() & 0xFFFF, random());
        classId_ = text;
    }
    ~LocateCatalogueTest() override { RegistryKey::DeleteTree(Hive::ClassesRoot, ClassKey()); }

    std::string ClassKey() const { return "CLSID\\" + classId_; }

    void RegisterServer(const std::string& path) {
        RegistryKey server;
        ASSERT_TRUE(server.Create(Hive::ClassesRoot, ClassKey() + "\\InprocServer32"));
        ASSERT_TRUE(server.WriteString("", path));
        ASSERT_TRUE(server.WriteString("ThreadingModel", "Apartment"));
    }

    cataloguetest::CatalogueFiles files_;
    testsupport::ScopedEnv registryFile_;
    std::string classId_;
};

TEST_F(LocateCatalogueTest, TheCatalogueLiesInTheRegisteredFolder) {
    const struct {
        const char* registered;
        const char* onLinux;
        const char* onWindows;
    } cases[] = {
        {"C:\\A\\B\\LIB.DLL", "QVT.ERR", "C:\\A\\B\\QVT.ERR"},
        {"C:\\PROGRA~1\\QVTDEV~1\\QVTDEV~1.DLL", "QVT.ERR", "C:\\PROGRA~1\\QVTDEV~1\\QVT.ERR"},
        {"/opt/qvt/lib/libqvtdevice.so", "/opt/qvt/lib/QVT.ERR", "QVT.ERR"},
        {"/opt/qvt/", "/opt/qvt/QVT.ERR", "QVT.ERR"},
        {"C:\\", "QVT.ERR", "C:\\QVT.ERR"},
        {"LIB.DLL", "QVT.ERR", "QVT.ERR"}, // no folder at all
        {"", "QVT.ERR", "QVT.ERR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registered);
        RegisterServer(c.registered);
        EXPECT_EQ(LocateCatalogue(classId_.c_str()), kBackslashPaths ? c.onWindows : c.onLinux);
    }
}

TEST_F(LocateCatalogueTest, ARegisteredPathMustFitIn520Bytes) {
    // 519 characters and the terminating zero fit; one character more and the value is not read at all.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    const std::string root = kBackslashPaths ? "C:\\" : "/";
    const std::string fileName = separator + "qvtdevice.lib";
    for (const std::size_t length : {519u, 520u, 600u}) {
        SCOPED_TRACE(length);
        const std::string folder = root + std::string(length - root.size() - fileName.size(), 'd');
        RegisterServer(folder + fileName);
        EXPECT_EQ(LocateCatalogue(classId_.c_str()),
                  length < 520 ? folder + separator + "QVT.ERR" : "QVT.ERR");
    }
}

TEST_F(LocateCatalogueTest, WithoutARegistrationTheCatalogueIsLookedForInTheCurrentFolder) {
    EXPECT_EQ(LocateCatalogue(classId_.c_str()), "QVT.ERR"); // no class key
    RegistryKey classKey;
    ASSERT_TRUE(classKey.Create(Hive::ClassesRoot, ClassKey()));
    ASSERT_TRUE(classKey.WriteString("", "Qvt Class"));
    EXPECT_EQ(LocateCatalogue(classId_.c_str()), "QVT.ERR"); // no InprocServer32 key
    RegistryKey server;
    ASSERT_TRUE(server.Create(Hive::ClassesRoot, ClassKey() + "\\InprocServer32"));
    ASSERT_TRUE(server.WriteString("ThreadingModel", "Apartment"));
    EXPECT_EQ(LocateCatalogue(classId_.c_str()), "QVT.ERR"); // no default value
    RegisterServer("C:\\A\\LIB.DLL");
    EXPECT_EQ(LocateCatalogue(nullptr), "QVT.ERR");
    EXPECT_EQ(LocateCatalogue(""), "QVT.ERR");
}

TEST_F(LocateCatalogueTest, FindsAndLoadsTheCatalogueBesideTheLibrary) {
    const std::string library = files_.Write("qvtdevice.lib", "not a library");
    files_.Write("QVT.ERR", "[ERR]\r\n111,\"No reply\"\r\n");
    RegisterServer(library);
    const std::string path = LocateCatalogue(classId_.c_str());
    EXPECT_EQ(path, (files_.Folder() / "QVT.ERR").string());
    ErrorCatalogue catalogue;
    ASSERT_EQ(catalogue.Load(path.c_str()), 1);
    EXPECT_STREQ(catalogue.Lookup("ERR", 111), "No reply");
}

} // namespace
