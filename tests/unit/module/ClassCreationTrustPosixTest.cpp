// Class creation by ProgID loads only what other users cannot have put there: the registry file and the
// module it names must belong to the creating user or to root and be writable by no one else, and the
// module's folder must not let others replace it. Each case runs in a child process, as the user itself
// or, when the tests run as root, as the user nobody, so that what a refused case would have loaded is
// seen in isolation; the port service module, copied into the case's folder, is the module.
#include "platform/ClassCreation.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#if defined(QVT_PORTSERVICE_MODULE)

namespace {

constexpr char kProgId[] = "Test.Trusted.1";
constexpr char16_t kWideProgId[] = u"Test.Trusted.1";
constexpr char kServiceClass[] = "{84F002FC-23B1-4F56-9C2B-35F37C0E92B6}"; // served by the port service
constexpr uid_t kNobody = 65534;
constexpr uid_t kAnotherUser = 12345; // neither root, nor this user, nor nobody

enum class Runner { Self, Nobody };
enum class Owner { Runner, Root, Other };

struct Case {
    const char* name;
    Runner runner;
    mode_t registryMode;
    Owner registryOwner;
    mode_t moduleMode;
    Owner moduleOwner;
    mode_t folderMode;
    HRESULT expected;
    const char* reason; // part of LastCreationFailure; "" for a success
};

// What the child saw.
struct Outcome {
    HRESULT result;
    bool moduleLoaded;
    char reason[512];
};

class ClassCreationTrust : public ::testing::Test {
protected:
    // Only root can hand a file to another user, or run a case as one.
    static bool Possible(const Case& c) {
        const bool needsRoot =
            c.runner == Runner::Nobody || c.registryOwner == Owner::Other || c.moduleOwner == Owner::Other ||
            (::geteuid() != 0 && (c.registryOwner == Owner::Root || c.moduleOwner == Owner::Root));
        return !needsRoot || ::geteuid() == 0;
    }

    static uid_t UserOf(Owner owner, Runner runner) {
        switch (owner) {
        case Owner::Runner:
            return runner == Runner::Nobody ? kNobody : ::geteuid();
        case Owner::Root:
            return 0;
        case Owner::Other:
            break;
        }
        return kAnotherUser;
    }

    static void Give(const std::filesystem::path& file, Owner owner, Runner runner, mode_t mode) {
        const uid_t user = UserOf(owner, runner);
        if (user != ::geteuid()) {
            ASSERT_EQ(::chown(file.c_str(), user, static_cast<gid_t>(-1)), 0) << file;
        }
        // After chown, which clears the set-id bits: a mode is exactly what the case says.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
    }

    // The registry file names a copy of the port service module in a folder of the case's own.
    std::filesystem::path Prepare(const Case& c, int index) {
        const auto folder = scratch_.Path() / ("case" + std::to_string(index));
        const auto module = folder / "libqvtportservice.so";
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(QVT_PORTSERVICE_MODULE, module);
        platform::RegistryKey key;
        EXPECT_TRUE(key.Create(platform::Hive::ClassesRoot, std::string(kProgId) + "\\CLSID"));
        EXPECT_TRUE(key.WriteString("", kServiceClass));
        EXPECT_TRUE(key.Create(platform::Hive::ClassesRoot,
                               std::string("CLSID\\") + kServiceClass + "\\InprocServer32"));
        EXPECT_TRUE(key.WriteString("", module.string()));
        Give(registry_, c.registryOwner, c.runner, c.registryMode);
        Give(module, c.moduleOwner, c.runner, c.moduleMode);
        EXPECT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        return module;
    }

    static Outcome CreateInChild(const Case& c, const std::filesystem::path& module) {
        Outcome outcome{};
        int channel[2];
        if (::pipe(channel) != 0) return outcome;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            if (c.runner == Runner::Nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(1);
            void* object = nullptr;
            outcome.result = platform::CreateInstanceByProgId(kWideProgId, IID_IUnknown, &object);
            if (object != nullptr) static_cast<IUnknown*>(object)->Release();
            outcome.moduleLoaded = ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr;
            std::strncpy(outcome.reason, platform::LastCreationFailure(), sizeof outcome.reason - 1);
            const bool sent = ::write(channel[1], &outcome, sizeof outcome) == sizeof outcome;
            ::_exit(sent ? 0 : 1);
        }
        ::close(channel[1]);
        outcome.result = E_UNEXPECTED;
        const bool received = child > 0 && ::read(channel[0], &outcome, sizeof outcome) == sizeof outcome;
        ::close(channel[0]);
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
        if (!received) std::snprintf(outcome.reason, sizeof outcome.reason, "the child reported nothing");
        return outcome;
    }

    testsupport::ScratchDir scratch_;
    std::filesystem::path registry_ = scratch_.Path() / "registry.reg";
    testsupport::ScopedEnv registryEnv_{"QVT_REGISTRY", registry_.c_str()};
};

TEST_F(ClassCreationTrust, LoadsOnlyAModuleThatOthersCannotHaveChanged) {
    const Runner self = Runner::Self, nobody = Runner::Nobody;
    const Owner mine = Owner::Runner, root = Owner::Root, other = Owner::Other;
    const Case cases[] = {
        {"the user's own files", self, 0644, mine, 0755, mine, 0755, S_OK, ""},
        {"read-only files", self, 0400, mine, 0500, mine, 0755, S_OK, ""},
        {"a module of root's, for an ordinary user", nobody, 0644, root, 0755, root, 0755, S_OK, ""},
        {"a module of the ordinary user's own", nobody, 0644, root, 0755, mine, 0755, S_OK, ""},
        {"a module in a shared folder with the sticky bit", self, 0644, mine, 0644, mine, 01777, S_OK, ""},
        {"a module everyone may write", self, 0644, mine, 0666, mine, 0755, E_ACCESSDENIED,
         "libqvtportservice.so is writable by group or others"},
        {"a module the group may write", self, 0644, mine, 0775, mine, 0755, E_ACCESSDENIED,
         "libqvtportservice.so is writable by group or others"},
        {"a module of another user", self, 0644, mine, 0755, other, 0755, E_ACCESSDENIED,
         "libqvtportservice.so belongs to user 12345, neither this user nor root"},
        {"a module of another user, for an ordinary user", nobody, 0644, root, 0755, other, 0755,
         E_ACCESSDENIED, "libqvtportservice.so belongs to user 12345"},
        {"a module in a folder everyone may write", self, 0644, mine, 0755, mine, 0777, E_ACCESSDENIED,
         " of the module is writable by others"},
        {"a registry file everyone may write", self, 0666, mine, 0755, mine, 0755, E_ACCESSDENIED,
         "registry.reg is writable by group or others"},
        {"a registry file the group may write", self, 0620, mine, 0755, mine, 0755, E_ACCESSDENIED,
         "registry.reg is writable by group or others"},
        {"a registry file of another user", self, 0644, other, 0755, mine, 0755, E_ACCESSDENIED,
         "registry.reg belongs to user 12345"},
        {"a registry file of another user, for an ordinary user", nobody, 0644, other, 0755, root, 0755,
         E_ACCESSDENIED, "registry.reg belongs to user 12345"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++index;
        if (!Possible(c)) continue; // needs root: reported as run, the other cases still count
        std::filesystem::remove(registry_);
        const auto module = Prepare(c, index);
        const Outcome outcome = CreateInChild(c, module);
        EXPECT_EQ(outcome.result, c.expected) << outcome.reason;
        EXPECT_EQ(outcome.moduleLoaded, c.expected == S_OK);
        if (c.expected == S_OK)
            EXPECT_STREQ(outcome.reason, "");
        else
            EXPECT_NE(std::strstr(outcome.reason, c.reason), nullptr) << outcome.reason;
    }
}

TEST_F(ClassCreationTrust, AModulePathThatIsNotFullIsRefusedAndTheReasonClearsOnSuccess) {
    platform::RegistryKey key;
    ASSERT_TRUE(key.Create(platform::Hive::ClassesRoot, std::string(kProgId) + "\\CLSID"));
    ASSERT_TRUE(key.WriteString("", kServiceClass));
    ASSERT_TRUE(
        key.Create(platform::Hive::ClassesRoot, std::string("CLSID\\") + kServiceClass + "\\InprocServer32"));
    // A bare name would be looked for along the library path, not where it was checked.
    ASSERT_TRUE(key.WriteString("", "libqvtportservice.so"));
    void* object = &object;
    EXPECT_EQ(platform::CreateInstanceByProgId(kWideProgId, IID_IUnknown, &object), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    EXPECT_STREQ(platform::LastCreationFailure(), "the module path libqvtportservice.so is not a full path");

    // The build's own module, where the build put it, passes.
    ASSERT_TRUE(key.WriteString("", QVT_PORTSERVICE_MODULE));
    ASSERT_EQ(platform::CreateInstanceByProgId(kWideProgId, IID_IUnknown, &object), S_OK);
    EXPECT_STREQ(platform::LastCreationFailure(), "");
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(platform::CreateInstanceByProgId(u"Test.Missing.1", IID_IUnknown, &object), CO_E_CLASSSTRING);
    EXPECT_STREQ(platform::LastCreationFailure(), "no class is registered under the ProgID Test.Missing.1");
}

} // namespace

#endif
