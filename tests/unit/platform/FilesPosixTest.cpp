// A file the process may not write still opens for reading. Root may write any file, so as root the open
// runs in a child process that has become an ordinary user.
#include "platform/Files.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum ChildResult { kRead = 0, kNotRead = 1, kStillRoot = 2, kFileWritable = 3 };

int ReadAsOrdinaryUser(const std::string& path) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kStillRoot;
    const int writable = ::open(path.c_str(), O_RDWR);
    if (writable >= 0) {
        ::close(writable);
        return kFileWritable;
    }
    platform::ReadOnlyFile file;
    char text[4] = {};
    return file.Open(path.c_str()) && file.Read(text, sizeof text) && std::string(text, 4) == "text"
               ? kRead
               : kNotRead;
}

TEST(ReadOnlyFilePosixTest, OpensAFileItMayNotWrite) {
    testsupport::ScratchDir scratch;
    const std::string path = scratch.Write("locked", "text").string();
    std::filesystem::permissions(scratch.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(path, std::filesystem::perms(0444));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(ReadAsOrdinaryUser(path));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRead) << "1: not read, 2: could not leave root, 3: the file is writable";
}

} // namespace
