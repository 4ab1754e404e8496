// A registration is one step: a process killed at any moment of DllRegisterServer or DllUnregisterServer
// leaves the registry file as it was before or as it is after, never a class half entered, and one
// registration replaces the file once.
#include "platform/com.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#if defined(QVT_DEVICE_MODULE) && defined(QVT_PORTSERVICE_MODULE)

namespace {

using testsupport::ReadFileBytes;
using EntryPoint = HRESULT (*)();

struct Module {
    const char* name;
    const char* path;
    EntryPoint registerServer = nullptr;
    EntryPoint unregisterServer = nullptr;
};

::testing::AssertionResult Load(Module& module) {
    // Kept loaded: the class creation of other tests may hold the same module.
    void* handle = ::dlopen(module.path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return ::testing::AssertionFailure() << ::dlerror();
    module.registerServer = reinterpret_cast<EntryPoint>(::dlsym(handle, "DllRegisterServer"));
    module.unregisterServer = reinterpret_cast<EntryPoint>(::dlsym(handle, "DllUnregisterServer"));
    if (module.registerServer == nullptr || module.unregisterServer == nullptr)
        return ::testing::AssertionFailure() << "entry points missing";
    return ::testing::AssertionSuccess();
}

// Another component's class, which every state of the file keeps.
constexpr char kOtherClass[] =
    "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
    "@=\"Another class\"\n";

class RegistrationKillTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return scratch_.Path() / "registry.reg"; }

    // The file's text once unregistered and once registered, after a first cycle has put every key the
    // registration keeps (the class folder, the protocol list key) in place.
    void SettleStates(const Module& module, std::string& before, std::string& after) {
        scratch_.Write("registry.reg", kOtherClass);
        ASSERT_EQ(module.registerServer(), S_OK);
        ASSERT_EQ(module.unregisterServer(), S_OK);
        before = ReadFileBytes(File());
        ASSERT_EQ(module.registerServer(), S_OK);
        after = ReadFileBytes(File());
        ASSERT_EQ(module.unregisterServer(), S_OK);
        ASSERT_EQ(ReadFileBytes(File()), before);
        ASSERT_NE(before, after);
        ASSERT_NE(after.find("InprocServer32"), std::string::npos);
    }

    testsupport::ScratchDir scratch_;
    testsupport::ScopedEnv registry_{"QVT_REGISTRY", File().c_str()};
};

// Says on ready that it has begun, then registers and unregisters until it is killed.
[[noreturn]] void RegisterUntilKilled(const Module& module, int ready) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test
    const char begun = 1;
    if (::write(ready, &begun, 1) != 1) ::_exit(1);
    for (;;) {
        module.registerServer();
        module.unregisterServer();
    }
}

TEST_F(RegistrationKillTest, AKilledRegistrationLeavesTheFileBeforeOrAfter) {
    constexpr int kKills = 300;
    Module modules[] = {{"qvtdevice", QVT_DEVICE_MODULE}, {"qvtportservice", QVT_PORTSERVICE_MODULE}};
    std::mt19937 random(6101); // the same kill moments on every run, as far as the scheduler allows
    for (Module& module : modules) {
        SCOPED_TRACE(module.name);
        ASSERT_TRUE(Load(module));
        std::string before, after;
        SettleStates(module, before, after);

        // Kill moments spread over about two register-and-unregister cycles of the child.
        const auto start = std::chrono::steady_clock::now();
        module.registerServer();
        module.unregisterServer();
        const auto cycle =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::uniform_int_distribution<long> delay(0, std::clamp<long>(2 * cycle.count(), 1000, 40000));

        int mixed = 0, seenBefore = 0, seenAfter = 0;
        std::string firstMixed;
        for (int kill = 0; kill < kKills; ++kill) {
            const std::chrono::microseconds wait(delay(random));
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0) << std::strerror(errno);
            if (child == 0) RegisterUntilKilled(module, ready[1]);
            ::close(ready[1]);
            // The moment counts from the child's start, not from the fork, which a busy machine delays.
            char begun = 0;
            const bool started = ::read(ready[0], &begun, 1) == 1;
            ::close(ready[0]);
            if (started) std::this_thread::sleep_for(wait);
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            const std::string text = ReadFileBytes(File());
            if (text == before) {
                ++seenBefore;
            } else if (text == after) {
                ++seenAfter;
            } else if (mixed++ == 0) {
                firstMixed = text;
            }
        }
        EXPECT_EQ(mixed, 0) << "of " << kKills << " kills; the first left:\n" << firstMixed;
        // Both states must actually occur, or the kills did not land inside the registrations.
        EXPECT_GT(seenBefore, 0);
        EXPECT_GT(seenAfter, 0);
    }
}

// Renames onto the registry file while action runs: each rewrite of the file is one. The renames away
// from the temporary file are watched too: the system merges a queued event with an equal one after it.
template <typename Action> int ReplacementsDuring(const std::filesystem::path& file, Action action) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return -1;
    if (::inotify_add_watch(watch, file.parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        ::close(watch);
        return -1;
    }
    action();
    int replacements = 0;
    alignas(inotify_event) char events[8192];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && file.filename() == event->name)
                ++replacements;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return replacements;
}

TEST_F(RegistrationKillTest, ARegistrationOrUnregistrationReplacesTheFileOnce) {
    Module modules[] = {{"qvtdevice", QVT_DEVICE_MODULE}, {"qvtportservice", QVT_PORTSERVICE_MODULE}};
    for (Module& module : modules) {
        SCOPED_TRACE(module.name);
        ASSERT_TRUE(Load(module));
        scratch_.Write("registry.reg", kOtherClass);
        HRESULT registered = E_FAIL, unregistered = E_FAIL, unregisteredAgain = E_FAIL;
        EXPECT_EQ(ReplacementsDuring(File(), [&] { registered = module.registerServer(); }), 1);
        EXPECT_EQ(ReplacementsDuring(File(), [&] { unregistered = module.unregisterServer(); }), 1);
        // Nothing left to remove: the file is not rewritten at all.
        EXPECT_EQ(ReplacementsDuring(File(), [&] { unregisteredAgain = module.unregisterServer(); }), 0);
        EXPECT_EQ(registered, S_OK);
        EXPECT_EQ(unregistered, S_OK);
        EXPECT_EQ(unregisteredAgain, S_OK);
    }
}

} // namespace

#endif
