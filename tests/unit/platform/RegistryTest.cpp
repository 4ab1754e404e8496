// The registry as the library uses it, the same on every system: on Linux against a scratch registry file,
// on Windows against scratch keys of the real registry that the fixture removes again.
#include "platform/Registry.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

using platform::Hive;
using platform::RegistryKey;

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() : registryFile_("QVT_REGISTRY", (scratch_.Path() / "registry.reg").string().c_str()) {
        std::random_device random;
        std::ostringstream name;
        name << "QvtTest-" << std::hex << random() << random();
        classesKey_ = name.str();
        machineKey_ = "Software\\" + name.str();
    }
    ~RegistryTest() override {
        RegistryKey::DeleteTree(Hive::ClassesRoot, classesKey_);
        RegistryKey::DeleteTree(Hive::LocalMachine, machineKey_);
    }

    testsupport::ScratchDir scratch_;
    testsupport::ScopedEnv registryFile_;
    std::string classesKey_; // under HKEY_CLASSES_ROOT
    std::string machineKey_; // under HKEY_LOCAL_MACHINE
};

TEST_F(RegistryTest, CreateMakesEveryMissingParent) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::LocalMachine, machineKey_ + "\\A\\B\\C"));
    EXPECT_TRUE(key.IsOpen());
    for (const std::string& path : {machineKey_, machineKey_ + "\\A", machineKey_ + "\\A\\B"}) {
        SCOPED_TRACE(path);
        RegistryKey parent;
        EXPECT_TRUE(parent.Open(Hive::LocalMachine, path));
    }
    // The same path in the other hive is another key.
    RegistryKey other;
    EXPECT_FALSE(other.Open(Hive::ClassesRoot, machineKey_ + "\\A"));
    EXPECT_FALSE(other.IsOpen());
}

TEST_F(RegistryTest, HiveKeysAlwaysExist) {
    for (const Hive hive : {Hive::ClassesRoot, Hive::LocalMachine}) {
        RegistryKey root;
        EXPECT_TRUE(root.Open(hive, ""));
    }
}

TEST_F(RegistryTest, WrittenStringsReadBackExactly) {
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"", "Qvt Class"},                                    // the key's default value
        {"ThreadingModel", "Apartment"},                      //
        {"Empty", ""},                                        //
        {"Path", "C:\\Program Files\\Qvt \"Device\"\\Q.DLL"}, // both characters that need escaping
        {"Trailing", "ends in a backslash\\"},                //
        {"Quoted", "\"\""},                                   //
        {"Name with \\ and \"", "value"},                     // escaping in names too
        {"@", "not the default value"},                       //
        {"Long", std::string(3000, 'x')},                     //
    };
    RegistryKey writer;
    ASSERT_TRUE(writer.Create(Hive::ClassesRoot, classesKey_));
    for (const auto& c : cases)
        ASSERT_TRUE(writer.WriteString(c.name, c.value)) << c.name;

    RegistryKey reader;
    ASSERT_TRUE(reader.Open(Hive::ClassesRoot, classesKey_));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = "untouched";
        ASSERT_TRUE(reader.ReadString(c.name, value));
        EXPECT_EQ(value, c.value);
    }
    std::string value;
    ASSERT_TRUE(reader.ReadString("@", value));
    EXPECT_EQ(value, "not the default value");
    ASSERT_TRUE(reader.ReadString("", value));
    EXPECT_EQ(value, "Qvt Class");
}

TEST_F(RegistryTest, OverwriteReplacesTheValue) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::LocalMachine, machineKey_));
    ASSERT_TRUE(key.WriteString("ProtName7", "Other protocol with a longer name"));
    ASSERT_TRUE(key.WriteString("ProtName7", "Qvt"));
    std::string value;
    ASSERT_TRUE(key.ReadString("ProtName7", value));
    EXPECT_EQ(value, "Qvt");
    EXPECT_EQ(key.ValueNames(), std::vector<std::string>{"ProtName7"});
}

TEST_F(RegistryTest, ReadStringNeedsRoomForTheTerminatingZero) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, classesKey_));
    ASSERT_TRUE(key.WriteString("", "abcde"));
    ASSERT_TRUE(key.WriteString("Empty", ""));
    const struct {
        const char* name;
        std::size_t bufferBytes;
        bool fits;
    } cases[] = {
        {"", 6, true},   // five characters and the zero: exactly fits
        {"", 5, false},  // one byte short
        {"", 1, false},  //
        {"", 0, false},  //
        {"", 520, true}, //
        {"Empty", 1, true}, {"Empty", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value '" << c.name << "', buffer " << c.bufferBytes);
        std::string value = "untouched";
        EXPECT_EQ(key.ReadString(c.name, value, c.bufferBytes), c.fits);
        if (!c.fits) {
            EXPECT_EQ(value, "untouched"); // a failed read leaves the caller's text alone
        }
    }
}

TEST_F(RegistryTest, MissingKeysAndValuesFail) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, classesKey_ + "\\Present"));
    ASSERT_TRUE(key.WriteString("ThreadingModel", "Apartment"));

    RegistryKey missing;
    EXPECT_FALSE(missing.Open(Hive::ClassesRoot, classesKey_ + "\\Absent"));
    EXPECT_FALSE(missing.Open(Hive::ClassesRoot, classesKey_ + "\\Present\\Below"));
    EXPECT_FALSE(missing.Open(key, "Absent"));
    EXPECT_FALSE(missing.Open(missing, "Anything")); // a parent that is not open

    std::string value = "untouched";
    EXPECT_FALSE(key.ReadString("Absent", value));
    EXPECT_FALSE(key.ReadString("", value)); // a default value never written
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(key.DeleteValue("Absent"));
    EXPECT_FALSE(RegistryKey::DeleteTree(Hive::ClassesRoot, classesKey_ + "\\Absent"));
    EXPECT_FALSE(RegistryKey::DeleteTree(Hive::ClassesRoot, ""));

    RegistryKey closed;
    EXPECT_FALSE(closed.ReadString("ThreadingModel", value));
    EXPECT_FALSE(closed.WriteString("ThreadingModel", "Both"));
    EXPECT_TRUE(closed.SubKeyNames().empty());
    EXPECT_TRUE(closed.ValueNames().empty());
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::LocalMachine, machineKey_ + "\\TavoApps\\Gantrydesk1"));
    ASSERT_TRUE(key.WriteString("ProtDesc7", "first"));
    ASSERT_TRUE(key.WriteString("PROTDESC7", "second"));

    RegistryKey again;
    ASSERT_TRUE(again.Create(Hive::LocalMachine, machineKey_ + "\\TAVOAPPS\\gantrydesk1\\Extra"));
    RegistryKey upper;
    ASSERT_TRUE(upper.Open(Hive::LocalMachine, machineKey_ + "\\tavoapps\\GANTRYDESK1"));
    std::string value;
    ASSERT_TRUE(upper.ReadString("protdesc7", value));
    EXPECT_EQ(value, "second");
    EXPECT_EQ(upper.ValueNames(), std::vector<std::string>{"ProtDesc7"});
    EXPECT_EQ(upper.SubKeyNames(), std::vector<std::string>{"Extra"});

    RegistryKey parent;
    ASSERT_TRUE(parent.Open(Hive::LocalMachine, machineKey_));
    EXPECT_EQ(parent.SubKeyNames(), std::vector<std::string>{"TavoApps"});
}

TEST_F(RegistryTest, EnumerationListsOnlyDirectChildrenAndOwnValues) {
    RegistryKey key;
    for (const char* path : {"\\B\\Deep", "\\A", "\\C"})
        ASSERT_TRUE(key.Create(Hive::ClassesRoot, classesKey_ + path));
    RegistryKey top;
    ASSERT_TRUE(top.Create(Hive::ClassesRoot, classesKey_));
    ASSERT_TRUE(top.WriteString("", "default"));
    ASSERT_TRUE(top.WriteString("Second", "2"));
    ASSERT_TRUE(top.WriteString("First", "1"));
    RegistryKey child;
    ASSERT_TRUE(child.Open(top, "A", true));
    ASSERT_TRUE(child.WriteString("OfTheChild", "x"));

    EXPECT_EQ(Sorted(top.SubKeyNames()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Sorted(top.ValueNames()), (std::vector<std::string>{"", "First", "Second"}));
    EXPECT_TRUE(key.SubKeyNames().empty());
    EXPECT_TRUE(key.ValueNames().empty());
}

TEST_F(RegistryTest, OpenRelativeToAParent) {
    RegistryKey server;
    ASSERT_TRUE(server.Create(Hive::ClassesRoot, classesKey_ + "\\CLSID\\{1}\\InprocServer32"));
    ASSERT_TRUE(server.WriteString("", "C:\\Q\\QVTDEV~1.DLL"));

    RegistryKey classes;
    ASSERT_TRUE(classes.Open(Hive::ClassesRoot, classesKey_));
    RegistryKey found;
    ASSERT_TRUE(found.Open(classes, "CLSID\\{1}\\InprocServer32"));
    std::string value;
    ASSERT_TRUE(found.ReadString("", value));
    EXPECT_EQ(value, "C:\\Q\\QVTDEV~1.DLL");
    RegistryKey same;
    ASSERT_TRUE(same.Open(found, ""));
    ASSERT_TRUE(same.ReadString("", value));
    EXPECT_EQ(value, "C:\\Q\\QVTDEV~1.DLL");
}

TEST_F(RegistryTest, KeysOpenedForReadingRefuseChanges) {
    RegistryKey writer;
    ASSERT_TRUE(writer.Create(Hive::LocalMachine, machineKey_));
    ASSERT_TRUE(writer.WriteString("Kept", "yes"));

    RegistryKey reader;
    ASSERT_TRUE(reader.Open(Hive::LocalMachine, machineKey_));
    EXPECT_FALSE(reader.WriteString("Kept", "no"));
    EXPECT_FALSE(reader.WriteString("New", "no"));
    EXPECT_FALSE(reader.DeleteValue("Kept"));

    RegistryKey writable;
    ASSERT_TRUE(writable.Open(Hive::LocalMachine, machineKey_, true));
    std::string value;
    ASSERT_TRUE(writable.ReadString("Kept", value));
    EXPECT_EQ(value, "yes");
    EXPECT_TRUE(writable.WriteString("New", "1"));
    EXPECT_EQ(Sorted(reader.ValueNames()), (std::vector<std::string>{"Kept", "New"}));
}

TEST_F(RegistryTest, DeleteValueRemovesOnlyThatValue) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::LocalMachine, machineKey_));
    for (const char* name : {"ProtDesc7", "ProtName7", "ProtIntf7", "ProtName6"})
        ASSERT_TRUE(key.WriteString(name, name));
    EXPECT_TRUE(key.DeleteValue("protname7"));
    EXPECT_FALSE(key.DeleteValue("ProtName7")); // already gone
    std::string value;
    EXPECT_FALSE(key.ReadString("ProtName7", value));
    EXPECT_EQ(Sorted(key.ValueNames()), (std::vector<std::string>{"ProtDesc7", "ProtIntf7", "ProtName6"}));
    // The key stays even when its last value goes.
    for (const char* name : {"ProtDesc7", "ProtIntf7", "ProtName6"})
        EXPECT_TRUE(key.DeleteValue(name));
    RegistryKey reopened;
    EXPECT_TRUE(reopened.Open(Hive::LocalMachine, machineKey_));
    EXPECT_TRUE(reopened.ValueNames().empty());
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelowIt) {
    RegistryKey key;
    for (const char* path : {"\\Alpha\\One\\Two", "\\Alpha\\Three", "\\AlphaBeta", "\\Gamma"}) {
        ASSERT_TRUE(key.Create(Hive::ClassesRoot, classesKey_ + path));
        ASSERT_TRUE(key.WriteString("", path));
    }
    RegistryKey stale;
    ASSERT_TRUE(stale.Open(Hive::ClassesRoot, classesKey_ + "\\Alpha\\Three", true));

    EXPECT_TRUE(RegistryKey::DeleteTree(Hive::ClassesRoot, classesKey_ + "\\ALPHA"));

    RegistryKey probe;
    for (const char* gone : {"\\Alpha", "\\Alpha\\One", "\\Alpha\\One\\Two", "\\Alpha\\Three"}) {
        EXPECT_FALSE(probe.Open(Hive::ClassesRoot, classesKey_ + gone)) << gone;
    }
    // A sibling whose name merely starts the same way is another key.
    for (const char* kept : {"\\AlphaBeta", "\\Gamma"}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(probe.Open(Hive::ClassesRoot, classesKey_ + kept));
        std::string value;
        ASSERT_TRUE(probe.ReadString("", value));
        EXPECT_EQ(value, kept);
    }
    // A key opened before the delete no longer takes values.
    EXPECT_FALSE(stale.WriteString("Late", "x"));
    EXPECT_FALSE(probe.Open(Hive::ClassesRoot, classesKey_ + "\\Alpha\\Three"));
    EXPECT_FALSE(RegistryKey::DeleteTree(Hive::ClassesRoot, classesKey_ + "\\Alpha"));
}

TEST_F(RegistryTest, MovedKeysStayUsable) {
    RegistryKey created;
    ASSERT_TRUE(created.Create(Hive::ClassesRoot, classesKey_));
    RegistryKey moved(std::move(created));
    EXPECT_FALSE(created.IsOpen());
    ASSERT_TRUE(moved.IsOpen());
    EXPECT_TRUE(moved.WriteString("", "after the move"));
    RegistryKey assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.IsOpen());
    std::string value;
    ASSERT_TRUE(assigned.ReadString("", value));
    EXPECT_EQ(value, "after the move");
}

} // namespace
