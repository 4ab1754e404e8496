// ReadOnlyFile and FolderOf: exact bytes, the failures, and sharing with other readers.
#include "platform/Files.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using platform::ReadOnlyFile;

const bool kBackslashPaths = std::filesystem::path::preferred_separator == '\\';

class ReadOnlyFileTest : public ::testing::Test {
protected:
    ~ReadOnlyFileTest() override {
        // A file marked read-only could not be removed with its folder on Windows.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path(), ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }

    std::string PathOf(const char* name, std::string_view bytes) const {
        return scratch_.Write(name, bytes).string();
    }

    testsupport::ScratchDir scratch_;
};

TEST_F(ReadOnlyFileTest, ReadsExactlyWhatIsAsked) {
    const std::string bytes("[ERR]\r\n0,\"\x00\xff\"\r\n", 14);
    const std::string path = PathOf("QVT.ERR", bytes);
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.Open(path.c_str())); // already open
    std::uint64_t size = 0;
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, bytes.size());

    std::string head(5, '?');
    ASSERT_TRUE(file.Read(head.data(), head.size()));
    EXPECT_EQ(head, "[ERR]");
    std::string rest(bytes.size() - 5, '?');
    ASSERT_TRUE(file.Read(rest.data(), rest.size()));
    EXPECT_EQ(rest, bytes.substr(5));
    char more = 0;
    EXPECT_FALSE(file.Read(&more, 1)); // at the end

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Size(size));
    EXPECT_FALSE(file.Read(&more, 1));
}

TEST_F(ReadOnlyFileTest, AReadPastTheEndFails) {
    const std::string path = PathOf("short", "abc");
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    char buffer[4];
    EXPECT_FALSE(file.Read(buffer, sizeof buffer));
}

TEST_F(ReadOnlyFileTest, OnlyExistingFilesOpen) {
    const std::string missing = (scratch_.Path() / "missing").string();
    const std::string folder = scratch_.Path().string();
    for (const char* path : {missing.c_str(), folder.c_str(), "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(path ? path : "null");
        ReadOnlyFile file;
        EXPECT_FALSE(file.Open(path));
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(missing)); // opening never creates
}

TEST_F(ReadOnlyFileTest, AReadOnlyFileOpens) {
    const std::string path = PathOf("locked", "text");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    if (std::fstream(path, std::ios::in | std::ios::out).is_open()) {
        GTEST_SKIP() << "this user may write read-only files, so the file is no test of a read-only open";
    }
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    std::string text(4, '?');
    ASSERT_TRUE(file.Read(text.data(), text.size()));
    EXPECT_EQ(text, "text");
}

TEST_F(ReadOnlyFileTest, ReadersShareTheFile) {
    const std::string path = PathOf("shared", "text");
    ReadOnlyFile first, second;
    ASSERT_TRUE(first.Open(path.c_str()));
    ASSERT_TRUE(second.Open(path.c_str()));
    std::string a(4, '?'), b(4, '?');
    ASSERT_TRUE(second.Read(b.data(), b.size()));
    ASSERT_TRUE(first.Read(a.data(), a.size()));
    EXPECT_EQ(a, "text");
    EXPECT_EQ(b, "text");
}

TEST(FolderOfTest, KeepsTheTextUpToTheLastSeparator) {
    const struct {
        const char* path;
        const char* onLinux;
        const char* onWindows;
    } cases[] = {
        {"C:\\A\\B\\LIB.DLL", "", "C:\\A\\B\\"},
        {"/opt/qvt/lib/libqvtdevice.so", "/opt/qvt/lib/", ""},
        {"C:\\A\\", "", "C:\\A\\"},
        {"/", "/", ""},
        {"\\", "", "\\"},
        {"C:/A/B\\LIB.DLL", "C:/A/", "C:/A/B\\"},
        {"/a\\b/c\\d", "/a\\b/", "/a\\b/c\\"},
        {"LIB.DLL", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::FolderOf(c.path), kBackslashPaths ? c.onWindows : c.onLinux);
    }
}

} // namespace
