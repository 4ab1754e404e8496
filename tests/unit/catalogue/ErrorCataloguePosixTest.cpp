// A catalogue file that the process may not write still loads. Root may write any file, so as root the
// load runs in a child process that has become an ordinary user.
#include "catalogue/ErrorCatalogue.h"

#include "CatalogueTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum ChildResult { kLoaded = 0, kNotLoaded = 1, kStillRoot = 2, kFileWritable = 3 };

int LoadAsOrdinaryUser(const std::string& path) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kStillRoot;
    const int writable = ::open(path.c_str(), O_RDWR);
    if (writable >= 0) {
        ::close(writable);
        return kFileWritable;
    }
    ErrorCatalogue catalogue;
    const char* text = catalogue.Load(path.c_str()) == 1 ? catalogue.Lookup("ERR", 3) : nullptr;
    return text != nullptr && std::strcmp(text, "Damaged") == 0 ? kLoaded : kNotLoaded;
}

TEST(ErrorCataloguePosixTest, LoadsAFileItMayNotWrite) {
    cataloguetest::CatalogueFiles files;
    const std::string path = files.Write("QVT.ERR", "[ERR]\r\n3,\"Damaged\"\r\n");
    std::filesystem::permissions(files.Folder(), std::filesystem::perms(0755));
    std::filesystem::permissions(path, std::filesystem::perms(0444));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(LoadAsOrdinaryUser(path));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kLoaded)
        << "1: not loaded, 2: could not leave root, 3: the file is writable";
}

} // namespace
