// One owner per line across processes: a second process opening a pseudo-terminal that another process
// holds is refused with kLineInUse, and gets the line once the holder has closed it or died. A user that
// may not open the device at all is told so (kAccessDenied).
#include "platform/ErrorInfo.h"
#include "platform/Text.h"
#include "portservice/PortService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace {

using portservice::PortService;

constexpr char16_t kCom3[] = u"COM:3,9600,E,8,1";
constexpr uid_t kNobody = 65534;

HRESULT OpenCom3(PortService& service) {
    return service.Open(platform::AsOleText(kCom3));
}

// A forked process that runs body: it reports numbers to the test and waits for the test's word to go on.
// The test process is single-threaded when it forks, and the child never returns into the test program.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<void(OtherProcess&)>& body) {
        if (::pipe(reports_) != 0 || ::pipe(words_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Another program has none of the test's descriptors: an inherited copy of a line would
            // share its lock.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != reports_[1] && fd != words_[0]) ::close(fd);
            body(*this);
            ::_exit(0);
        }
        ::close(reports_[1]);
        ::close(words_[0]);
        reports_[1] = words_[0] = -1;
    }
    ~OtherProcess() {
        Kill();
        for (const int fd : {reports_[0], reports_[1], words_[0], words_[1]})
            if (fd >= 0) ::close(fd);
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // In the child.
    void Report(std::int64_t value) { (void)!::write(reports_[1], &value, sizeof value); }
    // Returns when the test says go on, or has gone.
    void AwaitWord() {
        char word = 0;
        (void)!::read(words_[0], &word, 1);
    }

    // In the test: the next report, waiting at most 5 s for it.
    std::optional<std::int64_t> NextReport() {
        pollfd watched{reports_[0], POLLIN, 0};
        std::int64_t value = 0;
        if (::poll(&watched, 1, 5000) != 1 || ::read(reports_[0], &value, sizeof value) != sizeof value)
            return std::nullopt;
        return value;
    }
    void GoOn() { (void)!::write(words_[1], "g", 1); }
    // Waits for the child's end.
    void Join() {
        if (pid_ <= 0) return;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Ends it the hard way: nothing of it runs any more, no destructor, no Close.
    void Kill() {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        Join();
    }

private:
    pid_t pid_ = -1;
    int reports_[2] = {-1, -1};
    int words_[2] = {-1, -1};
};

class LineOwnership : public ::testing::Test {
protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slavePath_ = name;
        // Only the master side stays open here: the slave is the line under test.
        ::close(slave_);
        slave_ = -1;
        mapping_.emplace("QVT_PORT_COM3", slavePath_.c_str());
    }
    void TearDown() override {
        if (master_ >= 0) ::close(master_);
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::optional<testsupport::ScopedEnv> mapping_;
};

// Either side holding: the other process is refused until the holder closes, then gets the line.
TEST_F(LineOwnership, AnotherProcessCannotOpenTheLineUntilTheHolderClosesIt) {
    {
        SCOPED_TRACE("this process holds, another asks");
        PortService holder;
        ASSERT_EQ(OpenCom3(holder), S_OK);
        OtherProcess asker([](OtherProcess& self) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                PortService service;
                self.Report(OpenCom3(service));
                self.AwaitWord();
            }
        });
        ASSERT_TRUE(asker.Started());
        EXPECT_EQ(asker.NextReport(), PortService::kLineInUse);
        holder.Close();
        asker.GoOn();
        EXPECT_EQ(asker.NextReport(), S_OK);
        asker.GoOn();
        asker.Join();
    }
    {
        SCOPED_TRACE("another process holds, this one asks");
        OtherProcess holder([](OtherProcess& self) {
            PortService service;
            self.Report(OpenCom3(service));
            self.AwaitWord();
            service.Close();
            self.Report(0);
            self.AwaitWord();
        });
        ASSERT_TRUE(holder.Started());
        ASSERT_EQ(holder.NextReport(), S_OK);
        PortService asker;
        EXPECT_EQ(OpenCom3(asker), PortService::kLineInUse);
        holder.GoOn();
        ASSERT_EQ(holder.NextReport(), 0);
        EXPECT_EQ(OpenCom3(asker), S_OK);
        holder.GoOn();
    }
}

TEST_F(LineOwnership, ALineWhoseHolderDiedIsFreeAgain) {
    // A holder that dies without closing leaves the exclusive flag on a pseudo-terminal whose master lives
    // on (a UART's flag goes with its last close); only CAP_SYS_ADMIN gets past that flag.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, see the comment";
    OtherProcess holder([](OtherProcess& self) {
        PortService service;
        self.Report(OpenCom3(service));
        self.AwaitWord();
    });
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.NextReport(), S_OK);
    PortService asker;
    EXPECT_EQ(OpenCom3(asker), PortService::kLineInUse);
    holder.Kill();
    EXPECT_EQ(OpenCom3(asker), S_OK);
}

// Root opens past the exclusive flag, so the lock alone must refuse it; a program without that privilege
// is refused by the flag even when it never asks for the lock.
TEST_F(LineOwnership, BothGuardsRefuseTheirOwnKindOfSecondUser) {
    PortService holder;
    ASSERT_EQ(OpenCom3(holder), S_OK);
    struct Case {
        const char* name;
        bool asRoot;
    };
    for (const Case c : {Case{"root", true}, Case{"an ordinary user", false}}) {
        SCOPED_TRACE(c.name);
        // Without root the test can only be itself.
        if (c.asRoot && ::geteuid() != 0) continue;
        // The pseudo-terminal belongs to root with no access for others: let the other user reach it.
        if (!c.asRoot && ::geteuid() == 0) {
            ASSERT_EQ(::chmod(slavePath_.c_str(), 0666), 0);
        }
        const std::string path = slavePath_;
        OtherProcess other([&c, &path](OtherProcess& self) {
            if (!c.asRoot && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                self.Report(-1);
                return;
            }
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            self.Report(fd >= 0 ? 0 : errno);
            if (fd >= 0) ::close(fd);
            PortService service;
            self.Report(OpenCom3(service));
        });
        ASSERT_TRUE(other.Started());
        EXPECT_EQ(other.NextReport(), c.asRoot ? 0 : EBUSY) << "a plain open of the device";
        EXPECT_EQ(other.NextReport(), PortService::kLineInUse) << "the port service's open";
        other.Join();
    }
}

// A device the user may not open (a /dev/ttyUSB0 of a group the user is not in) is told as such, not as a
// missing one; so is a trace file the user may not write. Root passes every permission check, so as root
// the asking process becomes nobody; any other user is kept out by modes that let no one in.
TEST_F(LineOwnership, ADeviceTheUserMayNotOpenIsToldAsSuch) {
    testsupport::ScratchDir scratch;
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(slavePath_.c_str(), root ? 0600 : 0000), 0);
    // The scratch folder is its owner's alone: nobody may not enter it.
    const std::string tracePath = scratch.Write("frames.log", "").string();
    ASSERT_EQ(::chmod(tracePath.c_str(), 0444), 0);
    const std::string errorPath = scratch.Write("stderr", "").string();
    testsupport::ScopedEnv trace("QVT_TRACE", tracePath.c_str());
    const std::string why = "COM3 -> " + slavePath_ +
                            ": permission denied: the user needs access to the device (on Linux the group "
                            "that owns it, often dialout)";
    OtherProcess other([&](OtherProcess& self) {
        const int error = ::open(errorPath.c_str(), O_WRONLY | O_APPEND);
        if (error < 0 || ::dup2(error, 2) < 0 ||
            (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))) {
            self.Report(-1);
            return;
        }
        ::close(error);
        PortService service;
        platform::ClearErrorInfo();
        self.Report(OpenCom3(service));
        self.Report(platform::WideToAnsi(platform::TakeErrorDescription()) == why);
    });
    ASSERT_TRUE(other.Started());
    EXPECT_EQ(other.NextReport(), PortService::kAccessDenied);
    EXPECT_EQ(other.NextReport(), 1) << "the error information says: " << why;
    other.Join();
    EXPECT_EQ(testsupport::ReadFileBytes(errorPath),
              "QVT_TRACE: cannot write " + tracePath + ": permission denied\n");
}

// A UART keeps even parity, so a device that is no pseudo-terminal opens only with it. Run where the
// machine has a first serial port that the test may open.
TEST(UartLine, OpensWithEvenParityKept) {
    // Reading the settings back takes a second open past the exclusive flag.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const char* const device = "/dev/ttyS0";
    const int probe = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) GTEST_SKIP() << device << " cannot be opened here";
    const bool isTty = ::isatty(probe);
    ::close(probe);
    if (!isTty) GTEST_SKIP() << device << " is not a serial line";
    testsupport::ScopedEnv mapping("QVT_PORT_COM3", device);
    PortService service;
    ASSERT_EQ(OpenCom3(service), S_OK);
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB));
    EXPECT_NE(settings.c_iflag & INPCK, 0u);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

} // namespace
