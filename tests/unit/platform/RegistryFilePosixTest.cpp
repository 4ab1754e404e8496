// The registry file on Linux: its exact text, where it lives, what a hand-edited file keeps, that
// concurrent or interrupted writers never lose or damage it, and that a transaction is one rewrite.
#include "platform/Registry.h"
#include "platform/posix/RegistryFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::Hive;
using platform::RegistryKey;
using platform::RegistryTransaction;
using testsupport::ReadFileBytes;

template <std::size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

ino_t InodeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Counts the opens of one file of a folder as the kernel reports them, across renames over the file. The
// closes are watched too: the kernel merges an event with an equal one before it still unread.
class OpenCounter {
public:
    explicit OpenCounter(const std::filesystem::path& file)
        : name_(file.filename()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return fd_ >= 0; }
    int Opens() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0 && event->len > 0 && name_ == event->name) ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    std::string name_;
    int fd_;
    int opens_ = 0;
};

// The registry reads a file again every time while its times could still miss a change made in the same
// clock tick: a test of what is kept lets the file grow older than that first.
void LetTheFileAge() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class RegistryFileTest : public ::testing::Test {
protected:
    RegistryFileTest()
        : file_(scratch_.Path() / "registry.reg"), registryFile_("QVT_REGISTRY", file_.c_str()) {}

    std::string FileText() const { return ReadFileBytes(file_); }
    void WriteFileText(std::string_view text) const { scratch_.Write("registry.reg", text); }

    testsupport::ScratchDir scratch_;
    std::filesystem::path file_;
    testsupport::ScopedEnv registryFile_;
};

TEST_F(RegistryFileTest, FileTextAfterARegistration) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::LocalMachine, "Software\\TavoApps\\Gantrydesk1"));
    ASSERT_TRUE(key.WriteString("ProtDesc7", "QVT Protocol"));
    ASSERT_TRUE(key.WriteString("ProtName7", "Qvt"));
    ASSERT_TRUE(key.WriteString("ProtIntf7", "QvtDevice.Qvt.1"));
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "QvtDevice.Qvt.1\\CLSID"));
    ASSERT_TRUE(key.WriteString("", "{C1A55E1D-0000-4000-8000-000000000001}"));
    ASSERT_TRUE(
        key.Create(Hive::ClassesRoot, "CLSID\\{C1A55E1D-0000-4000-8000-000000000001}\\InprocServer32"));
    ASSERT_TRUE(key.WriteString("", "/opt/qvt \"current\"/lib\\qvtdevice.so"));
    ASSERT_TRUE(key.WriteString("ThreadingModel", "Apartment"));
    // A key created later below an earlier one joins its tree.
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "qvtdevice.qvt.1\\Extra"));
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "CLSID\\{C1A55E1D-0000-4000-8000-000000000001}"));
    ASSERT_TRUE(key.WriteString("", "Qvt Class"));
    ASSERT_TRUE(key.Create(Hive::LocalMachine, "SOFTWARE\\TavoApps\\Gantrydesk1"));
    ASSERT_TRUE(key.WriteString("PROTNAME7", "Qvt2"));
    ASSERT_TRUE(key.DeleteValue("ProtDesc7"));
    ASSERT_TRUE(key.Create(Hive::LocalMachine, "Software\\Gone\\Below"));
    ASSERT_TRUE(RegistryKey::DeleteTree(Hive::LocalMachine, "Software\\Gone"));
    RegistryKey root;
    ASSERT_TRUE(root.Open(Hive::ClassesRoot, "", true));
    ASSERT_TRUE(root.WriteString("", "root"));

    EXPECT_EQ(FileText(),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\TavoApps]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\TavoApps\\Gantrydesk1]\n"
              "\"ProtName7\"=\"Qvt2\"\n"
              "\"ProtIntf7\"=\"QvtDevice.Qvt.1\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT]\n"
              "@=\"root\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\QvtDevice.Qvt.1]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\QvtDevice.Qvt.1\\CLSID]\n"
              "@=\"{C1A55E1D-0000-4000-8000-000000000001}\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\QvtDevice.Qvt.1\\Extra]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID]\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{C1A55E1D-0000-4000-8000-000000000001}]\n"
              "@=\"Qvt Class\"\n"
              "\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{C1A55E1D-0000-4000-8000-000000000001}\\InprocServer32]\n"
              "@=\"/opt/qvt \\\"current\\\"/lib\\\\qvtdevice.so\"\n"
              "\"ThreadingModel\"=\"Apartment\"\n");
}

TEST_F(RegistryFileTest, AnUnchangedRegistryIsNotRewritten) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    ASSERT_TRUE(key.WriteString("V", "1"));
    const ino_t before = InodeOf(file_);
    // Creating what exists and writing what is there change nothing; every rewrite is a new file.
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "a"));
    ASSERT_TRUE(key.WriteString("v", "1"));
    EXPECT_EQ(InodeOf(file_), before);
    ASSERT_TRUE(key.WriteString("v", "2"));
    EXPECT_NE(InodeOf(file_), before);
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"2\"\n");
}

TEST_F(RegistryFileTest, ReadsAHandWrittenFile) {
    WriteFileText("REGEDIT4\r\n"
                  "\r\n"
                  "[hkey_classes_root\\CLSID\\{1}\\InprocServer32]\r\n"
                  "@=\"C:\\\\A\\\\B\\\\LIB.DLL\"\r\n"
                  "\"ThreadingModel\"=\"Apartment\"\r\n"
                  "   \r\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n"
                  "@=\"Qvt Class\"\n"
                  "[HKEY_CLASSES_ROOT\\CLSID]\n"
                  "[HKEY_CLASSES_ROOT\\clsid\\{1}\\inprocserver32]\n"
                  "\"threadingmodel\"=\"Both\"\n"
                  "\"Odd\"=\"a \\q backslash\"\n");
    RegistryKey key;
    ASSERT_TRUE(key.Open(Hive::ClassesRoot, "CLSID\\{1}\\InprocServer32"));
    std::string value;
    ASSERT_TRUE(key.ReadString("", value));
    EXPECT_EQ(value, "C:\\A\\B\\LIB.DLL");
    // A key written twice is one key; the later value wins, under its first name.
    ASSERT_TRUE(key.ReadString("ThreadingModel", value));
    EXPECT_EQ(value, "Both");
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"", "ThreadingModel", "Odd"}));
    ASSERT_TRUE(key.ReadString("Odd", value));
    EXPECT_EQ(value, "a \\q backslash");

    RegistryKey parent;
    ASSERT_TRUE(parent.Open(Hive::ClassesRoot, "CLSID"));
    EXPECT_EQ(parent.SubKeyNames(), std::vector<std::string>{"{1}"});
}

// A file converted to Windows line ends twice ends its lines in two carriage returns. They end the line as
// one does: otherwise a header would read as a stray line and only the rewrite, which ends lines in a bare
// line feed, would make it a header again, moving the values below it into another key.
TEST_F(RegistryFileTest, LinesEndingInSeveralCarriageReturnsReadTheSameBeforeAndAfterARewrite) {
    WriteFileText("REGEDIT4\r\r\n"
                  "[HKEY_CLASSES_ROOT\\A]\r\n"
                  "\"V\"=\"first\"\r\n"
                  "[HKEY_CLASSES_ROOT\\B]\r\r\n"
                  "\"V\"=\"second\"\r\r\r\n");
    const auto read = [](const char* path) {
        RegistryKey key;
        std::string value = "missing";
        if (key.Open(Hive::ClassesRoot, path)) key.ReadString("V", value);
        return value;
    };
    EXPECT_EQ(read("A"), "first");
    EXPECT_EQ(read("B"), "second");
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "New"));
    ASSERT_TRUE(key.WriteString("V", "1"));
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"first\"\n\n[HKEY_CLASSES_ROOT\\B]\n"
                          "\"V\"=\"second\"\n\n[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n");
    EXPECT_EQ(read("A"), "first");
    EXPECT_EQ(read("B"), "second");
}

TEST_F(RegistryFileTest, KeepsWhatItDoesNotUnderstand) {
    const struct {
        const char* name;
        std::string before;
        std::string after; // once a value was written to HKEY_CLASSES_ROOT\New
    } cases[] = {
        {"no header line", "[HKEY_CLASSES_ROOT\\A]\n@=\"a\"\n",
         "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n@=\"a\"\n\n[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n"},
        {"another header line", "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\A]\n",
         "REGEDIT4\n\nWindows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\A]\n\n"
         "[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n"},
        {"another hive", "REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\nfree text\n",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\nfree "
         "text\n\n[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n"},
        {"values of other types and stray lines",
         "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"Count\"=dword:00000001\nnot a value\n\"Open\"=\"no end\n"
         "\"Tail\"=\"x\" y\n\"Bad name=\"z\"\n",
         "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"Count\"=dword:00000001\nnot a value\n\"Open\"=\"no end\n"
         "\"Tail\"=\"x\" y\n\"Bad name=\"z\"\n\n[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n"},
        {"damaged section headers",
         "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A\n\"x\"=\"1\"\n[HKEY_CLASSES_ROOT\\\\B]\n[]\n",
         "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A\n\"x\"=\"1\"\n\n[HKEY_CLASSES_ROOT\\\\B]\n\n[]\n\n"
         "[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n"},
        {"binary bytes", Bytes("REGEDIT4\n\x01\x00\xff\n[HKEY_CLASSES_ROOT\\A]\n\"\xc3\xa9\"=\"\x00\"\n"),
         Bytes("REGEDIT4\n\n\x01\x00\xff\n\n[HKEY_CLASSES_ROOT\\A]\n\"\xc3\xa9\"=\"\x00\"\n\n"
               "[HKEY_CLASSES_ROOT\\New]\n\"V\"=\"1\"\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(c.before);
        RegistryKey key;
        ASSERT_TRUE(key.Create(Hive::ClassesRoot, "New"));
        ASSERT_TRUE(key.WriteString("V", "1"));
        EXPECT_EQ(FileText(), c.after);
    }
}

TEST_F(RegistryFileTest, ValuesOfOtherTypesAreListedButDoNotReadAsStrings) {
    WriteFileText("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"Count\"=dword:00000001\n@=hex:00\n");
    RegistryKey key;
    ASSERT_TRUE(key.Open(Hive::ClassesRoot, "A", true));
    EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"Count", ""}));
    std::string value = "untouched";
    EXPECT_FALSE(key.ReadString("Count", value));
    EXPECT_FALSE(key.ReadString("", value));
    EXPECT_EQ(value, "untouched");
    ASSERT_TRUE(key.WriteString("Count", "2"));
    ASSERT_TRUE(key.DeleteValue(""));
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"Count\"=\"2\"\n");
}

TEST_F(RegistryFileTest, RefusesTextThatWouldBreakTheFile) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    const std::string before = FileText();
    EXPECT_FALSE(key.WriteString("V", "two\nlines"));
    EXPECT_FALSE(key.WriteString("V", "carriage\rreturn"));
    EXPECT_FALSE(key.WriteString("V", std::string("zero\0byte", 9)));
    EXPECT_FALSE(key.WriteString("two\nlines", "v"));
    EXPECT_FALSE(key.Create(Hive::ClassesRoot, "B\n[HKEY_CLASSES_ROOT\\C]"));
    for (const char* path : {"\\A", "A\\", "A\\\\B"})
        EXPECT_FALSE(key.Create(Hive::ClassesRoot, path)) << path;
    EXPECT_EQ(FileText(), before);
}

TEST_F(RegistryFileTest, AMissingFileIsAnEmptyRegistry) {
    RegistryKey key;
    EXPECT_FALSE(key.Open(Hive::ClassesRoot, "CLSID"));
    ASSERT_TRUE(key.Open(Hive::ClassesRoot, ""));
    EXPECT_TRUE(key.SubKeyNames().empty());
    EXPECT_FALSE(RegistryKey::DeleteTree(Hive::ClassesRoot, "CLSID"));
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST(RegistryFileLocationTest, FollowsTheEnvironment) {
    testsupport::ScratchDir scratch;
    const std::string base = scratch.Path().string();
    const struct {
        const char* name;
        const char* registry;
        const char* config;
        const char* home;
        std::string expected; // below the scratch folder
    } cases[] = {
        {"explicit file", "/explicit/dir/r.reg", "/config", "/home", "/explicit/dir/r.reg"},
        {"configuration folder", nullptr, "/config", "/home", "/config/qvtdevice/registry.reg"},
        {"empty explicit file", "", "/config", "/home", "/config/qvtdevice/registry.reg"},
        {"home folder", nullptr, nullptr, "/home", "/home/.config/qvtdevice/registry.reg"},
        {"relative configuration folder", nullptr, "relative", "/home",
         "/home/.config/qvtdevice/registry.reg"},
    };
    // Absolute values are taken below the scratch folder; others are used as they are.
    auto inScratch = [&](const char* value) -> std::optional<std::string> {
        if (value == nullptr) return std::nullopt;
        return value[0] == '/' ? base + value : std::string(value);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto registry = inScratch(c.registry), config = inScratch(c.config), home = inScratch(c.home);
        testsupport::ScopedEnv registryEnv("QVT_REGISTRY", registry ? registry->c_str() : nullptr);
        testsupport::ScopedEnv configEnv("XDG_CONFIG_HOME", config ? config->c_str() : nullptr);
        testsupport::ScopedEnv homeEnv("HOME", home ? home->c_str() : nullptr);

        RegistryKey key;
        ASSERT_TRUE(key.Create(Hive::ClassesRoot, c.name)); // makes the missing folders too
        EXPECT_EQ(ReadFileBytes(base + c.expected),
                  std::string("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\") + c.name + "]\n");
        RegistryKey reader;
        EXPECT_TRUE(reader.Open(Hive::ClassesRoot, c.name));
        std::filesystem::remove_all(scratch.Path() / "explicit");
        std::filesystem::remove_all(scratch.Path() / "config");
        std::filesystem::remove_all(scratch.Path() / "home");
    }
}

TEST_F(RegistryFileTest, ConcurrentWritersLoseNothing) {
    constexpr int kWriters = 8;
    constexpr int kValuesEach = 20;
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            RegistryKey key;
            if (!key.Create(Hive::LocalMachine, "Software\\Writer" + std::to_string(writer)))
                ++failures[writer];
            for (int value = 0; value < kValuesEach; ++value) {
                if (!key.WriteString("V" + std::to_string(value), std::to_string(writer * 100 + value))) {
                    ++failures[writer];
                }
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));

    for (int writer = 0; writer < kWriters; ++writer) {
        SCOPED_TRACE(writer);
        RegistryKey key;
        ASSERT_TRUE(key.Open(Hive::LocalMachine, "Software\\Writer" + std::to_string(writer)));
        std::vector<std::string> expected;
        for (int value = 0; value < kValuesEach; ++value) {
            expected.push_back("V" + std::to_string(value));
            std::string text;
            ASSERT_TRUE(key.ReadString("V" + std::to_string(value), text));
            EXPECT_EQ(text, std::to_string(writer * 100 + value));
        }
        EXPECT_EQ(key.ValueNames(), expected);
    }
}

TEST_F(RegistryFileTest, AWriteReplacesTheFileWhole) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    ASSERT_TRUE(key.WriteString("V", "old"));
    const std::string oldText = FileText();
    // A reader that opened the file before a write goes on reading the old text, complete.
    std::ifstream earlyReader(file_, std::ios::binary);
    ASSERT_TRUE(earlyReader.is_open());
    ASSERT_TRUE(key.WriteString("V", "new"));
    std::ostringstream seen;
    seen << earlyReader.rdbuf();
    EXPECT_EQ(seen.str(), oldText);
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"new\"\n");
}

TEST_F(RegistryFileTest, AWriterThatDiedHalfwayLeavesTheOldFile) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    ASSERT_TRUE(key.WriteString("V", "complete"));
    // What a writer killed before its rename leaves behind: a partial temporary file.
    scratch_.Write("registry.reg.tmp", "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"hal");

    RegistryKey reader;
    ASSERT_TRUE(reader.Open(Hive::ClassesRoot, "A"));
    std::string value;
    ASSERT_TRUE(reader.ReadString("V", value));
    EXPECT_EQ(value, "complete");

    ASSERT_TRUE(key.WriteString("W", "next"));
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"complete\"\n\"W\"=\"next\"\n");
}

TEST_F(RegistryFileTest, ATransactionIsOneRewriteThatOnlyItsThreadSeesBeforeTheCommit) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    ASSERT_TRUE(key.WriteString("V", "old"));
    const std::string before = FileText();
    const ino_t inode = InodeOf(file_);

    RegistryTransaction transaction;
    ASSERT_TRUE(key.WriteString("V", "new"));
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A\\Sub"));
    ASSERT_TRUE(key.WriteString("W", "w"));
    ASSERT_TRUE(RegistryKey::DeleteTree(Hive::ClassesRoot, "A\\Sub"));
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "B"));
    // This thread reads its own changes; another thread, like another process, reads the file as it was.
    RegistryKey reader;
    std::string value;
    ASSERT_TRUE(reader.Open(Hive::ClassesRoot, "A"));
    ASSERT_TRUE(reader.ReadString("V", value));
    EXPECT_EQ(value, "new");
    EXPECT_FALSE(reader.Open(Hive::ClassesRoot, "A\\Sub"));
    std::string seenElsewhere;
    bool keyBSeenByAnother = true; // key B, created in the transaction
    std::thread([&] {
        RegistryKey other;
        if (other.Open(Hive::ClassesRoot, "A")) other.ReadString("V", seenElsewhere);
        keyBSeenByAnother = other.Open(Hive::ClassesRoot, "B");
    }).join();
    EXPECT_EQ(seenElsewhere, "old");
    EXPECT_FALSE(keyBSeenByAnother);
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(InodeOf(file_), inode);

    ASSERT_TRUE(transaction.Commit());
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"new\"\n\n[HKEY_CLASSES_ROOT\\B]\n");
    EXPECT_NE(InodeOf(file_), inode);
    // Over: the next write goes to the file at once.
    ASSERT_TRUE(key.WriteString("V", "after"));
    EXPECT_NE(FileText().find("\"V\"=\"after\""), std::string::npos);
}

TEST_F(RegistryFileTest, ATransactionEndsWithoutWritingWhenItIsNotCommittedOrChangesNothing) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    const std::string before = FileText();
    const ino_t inode = InodeOf(file_);
    {
        RegistryTransaction dropped;
        ASSERT_TRUE(key.WriteString("V", "never written"));
    }
    EXPECT_EQ(FileText(), before);
    {
        RegistryTransaction unchanged;
        ASSERT_TRUE(key.Create(Hive::ClassesRoot, "a"));
        EXPECT_FALSE(RegistryKey::DeleteTree(Hive::ClassesRoot, "Missing"));
        EXPECT_TRUE(unchanged.Commit());
    }
    EXPECT_EQ(InodeOf(file_), inode);
    {
        // One begun inside another joins it: the outer one writes, once, what both changed.
        RegistryTransaction outer;
        {
            RegistryTransaction inner;
            ASSERT_TRUE(key.WriteString("V", "inner"));
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(InodeOf(file_), inode);
        ASSERT_TRUE(key.WriteString("W", "outer"));
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"V\"=\"inner\"\n\"W\"=\"outer\"\n");
}

TEST_F(RegistryFileTest, AWriterOfAnotherThreadWaitsForTheTransactionAndLosesNothing) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    std::atomic<bool> written{false};
    std::thread writer;
    {
        RegistryTransaction transaction;
        ASSERT_TRUE(key.WriteString("Mine", "1"));
        writer = std::thread([&] {
            RegistryKey other;
            written = other.Open(Hive::ClassesRoot, "A", true) && other.WriteString("Theirs", "2");
        });
        // It holds the writers' lock until the commit; the other thread's write waits for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(written);
        ASSERT_TRUE(transaction.Commit());
    }
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(FileText(), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n\"Mine\"=\"1\"\n\"Theirs\"=\"2\"\n");
}

TEST_F(RegistryFileTest, ATransactionThatCannotLockTheFileWritesNothing) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(Hive::ClassesRoot, "A"));
    const std::string before = FileText();
    // Writers lock "<file>.lock" first; a folder in its place stops every write, whoever runs the test.
    std::filesystem::remove(file_.string() + ".lock");
    std::filesystem::create_directory(file_.string() + ".lock");
    RegistryTransaction transaction;
    EXPECT_FALSE(key.WriteString("V", "1"));
    EXPECT_FALSE(key.Create(Hive::ClassesRoot, "B"));
    // Reads still see the file.
    RegistryKey reader;
    EXPECT_TRUE(reader.Open(Hive::ClassesRoot, "A"));
    EXPECT_FALSE(transaction.Commit());
    EXPECT_EQ(FileText(), before);
}

} // namespace

// One class creation looks up many keys and values; a file that has not changed is read once for all of
// them, by the reads of keys and by the reads that class creation trusts alike.
TEST_F(RegistryFileTest, LookupsOfAnUnchangedFileReadItOnce) {
    WriteFileText("REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A.B.1]\n\n[HKEY_CLASSES_ROOT\\A.B.1\\CLSID]\n@=\"{1}\"\n\n"
                  "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n@=\"/m.so\"\n");
    LetTheFileAge();
    OpenCounter counter(file_);
    ASSERT_TRUE(counter.Watching());
    for (int round = 0; round < 5; ++round) {
        RegistryKey key;
        std::string value, reason;
        ASSERT_TRUE(key.Open(Hive::ClassesRoot, "A.B.1\\CLSID"));
        ASSERT_TRUE(key.ReadString("", value));
        EXPECT_EQ(value, "{1}");
        EXPECT_EQ(key.ValueNames(), std::vector<std::string>{""});
        RegistryKey parent;
        ASSERT_TRUE(parent.Open(Hive::ClassesRoot, "A.B.1"));
        EXPECT_EQ(parent.SubKeyNames(), std::vector<std::string>{"CLSID"});
        ASSERT_EQ(platform::detail::ReadTrustedString(Hive::ClassesRoot, "CLSID\\{1}\\InprocServer32", "",
                                                      value, 4096, reason),
                  platform::detail::TrustedRead::Read);
        EXPECT_EQ(value, "/m.so");
    }
    EXPECT_EQ(counter.Opens(), 1);
}

// What is kept of a read never hides a change on disk: whatever changed the file, and however soon after
// the read, the next read sees it, and class creation judges the file as it is now.
TEST_F(RegistryFileTest, EveryChangeOfTheFileIsSeenByTheNextRead) {
    const std::string before = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n@=\"1\"\n";
    const std::string after = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n@=\"2\"\n";
    const std::string longer = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\A]\n@=\"22\"\n";
    struct Case {
        const char* what;
        bool aged; // the first read was of a file older than a clock tick
        std::function<void()> change;
        std::string value; // read after the change; empty: no value
        platform::detail::TrustedRead trusted;
    };
    const auto rewrite = [this](const std::string& text) { return [this, text] { WriteFileText(text); }; };
    const std::vector<Case> cases = {
        {"rewritten in place, same length", true, rewrite(after), "2", platform::detail::TrustedRead::Read},
        {"rewritten in place, same length, in the tick of its writing", false, rewrite(after), "2",
         platform::detail::TrustedRead::Read},
        {"rewritten in place, longer", true, rewrite(longer), "22", platform::detail::TrustedRead::Read},
        {"replaced by a rename, as a registration does", true,
         [&] {
             scratch_.Write("new.reg", after);
             std::filesystem::rename(scratch_.Path() / "new.reg", file_);
         },
         "2", platform::detail::TrustedRead::Read},
        {"written through the registry", true,
         [] {
             RegistryKey key;
             ASSERT_TRUE(key.Open(Hive::ClassesRoot, "A", true));
             ASSERT_TRUE(key.WriteString("", "2"));
         },
         "2", platform::detail::TrustedRead::Read},
        {"made writable by its group", true, [this] { ::chmod(file_.c_str(), 0664); }, "1",
         platform::detail::TrustedRead::Refused},
        {"removed", true, [this] { std::filesystem::remove(file_); }, "",
         platform::detail::TrustedRead::Missing},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::remove(file_);
        WriteFileText(before);
        ::chmod(file_.c_str(), 0644);
        if (test.aged) LetTheFileAge();
        std::string value, reason;
        RegistryKey key;
        ASSERT_TRUE(key.Open(Hive::ClassesRoot, "A"));
        ASSERT_TRUE(key.ReadString("", value));
        ASSERT_EQ(value, "1");
        ASSERT_EQ(platform::detail::ReadTrustedString(Hive::ClassesRoot, "A", "", value, 4096, reason),
                  platform::detail::TrustedRead::Read);

        test.change();
        value.clear();
        const bool opened = key.Open(Hive::ClassesRoot, "A") && key.ReadString("", value);
        EXPECT_EQ(opened, !test.value.empty());
        EXPECT_EQ(value, test.value);
        value.clear();
        EXPECT_EQ(platform::detail::ReadTrustedString(Hive::ClassesRoot, "A", "", value, 4096, reason),
                  test.trusted);
        if (test.trusted == platform::detail::TrustedRead::Refused) {
            EXPECT_NE(reason.find("the registry file"), std::string::npos) << reason;
        }
    }
}
