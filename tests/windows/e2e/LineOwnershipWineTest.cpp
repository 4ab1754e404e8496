// One owner per line between Windows processes. Under Wine a pseudo-terminal behind a COM port does not
// refuse a second CreateFile, so only the port service's own claim keeps two programs off one drive: the
// program starts copies of itself (LineOwnerHelper.h) that open COM3 while it holds the line, or hold it
// while it asks.
#include "DriveSource.h"
#include "LineOwnerHelper.h"
#include "port/IPortService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace e2e {

namespace {

constexpr char16_t kCom3[] = u"COM:3,9600,E,8,1";
// The port service's "line in use" failure.
constexpr HRESULT kLineInUse = static_cast<HRESULT>(0x80040604);
constexpr DWORD kChildWaitMs = 30000;

IPortService* CreatePortService() {
    CLSID classId{};
    if (FAILED(::CLSIDFromProgID(platform::AsOleText(kPortServiceProgId), &classId))) return nullptr;
    IPortService* service = nullptr;
    if (FAILED(::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IPortService,
                                  reinterpret_cast<void**>(&service))))
        return nullptr;
    return service;
}

HRESULT OpenCom3(IPortService* service) {
    return service->Open(platform::AsOleText(kCom3));
}

// Another copy of this program in a helper mode; it inherits the environment that maps COM3.
class HelperProcess {
public:
    explicit HelperProcess(const std::wstring& arguments) {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process_)) {
            ::CloseHandle(process_.hThread);
            started_ = true;
        }
    }
    ~HelperProcess() {
        if (!started_) return;
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.hProcess, 1);
        ::CloseHandle(process_.hProcess);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool Started() const { return started_; }
    // Its exit code: the HRESULT of its Open. None when it did not end in time.
    std::optional<HRESULT> Result() {
        if (::WaitForSingleObject(process_.hProcess, kChildWaitMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<HRESULT>(code);
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// A named event that a helper sets or waits for.
class Signal {
public:
    explicit Signal(const std::wstring& name)
        : name_(name), handle_(::CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
    ~Signal() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    const std::wstring& Name() const { return name_; }
    bool Wait() const { return ::WaitForSingleObject(handle_, kChildWaitMs) == WAIT_OBJECT_0; }
    void Set() const { ::SetEvent(handle_); }

private:
    std::wstring name_;
    HANDLE handle_;
};

class LineOwnership : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error, endpoint;
        ASSERT_TRUE(driveSource_->PrepareHost(error)) << error;
        ASSERT_TRUE(driveSource_->StartDrive({}, DriveLink::PseudoTerminal, endpoint, error)) << error;
        mapping_.emplace("QVT_PORT_COM3", endpoint.c_str());
        service_ = CreatePortService();
        ASSERT_NE(service_, nullptr) << "Linewarden.Linewarden.1 is not registered";
    }
    void TearDown() override {
        if (service_ != nullptr) {
            service_->Close();
            service_->Release();
        }
        driveSource_->StopDrive();
    }

    std::unique_ptr<DriveSource> driveSource_ = MakeDriveSource();
    std::optional<testsupport::ScopedEnv> mapping_;
    IPortService* service_ = nullptr;
};

TEST_F(LineOwnership, AnotherProgramCannotOpenTheLineWhileThisOneHoldsIt) {
    ASSERT_EQ(OpenCom3(service_), S_OK);
    {
        HelperProcess asker(kOpenLineMode);
        ASSERT_TRUE(asker.Started());
        EXPECT_EQ(asker.Result(), kLineInUse);
    }
    service_->Close();
    HelperProcess asker(kOpenLineMode);
    ASSERT_TRUE(asker.Started());
    EXPECT_EQ(asker.Result(), S_OK) << "the line is free once its holder closed it";
}

TEST_F(LineOwnership, ThisProgramCannotOpenTheLineWhileAnotherHoldsIt) {
    const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
    const Signal opened(L"Local\\LineOwnershipTest.opened." + tag);
    const Signal release(L"Local\\LineOwnershipTest.release." + tag);
    HelperProcess holder(std::wstring(kHoldLineMode) + L" " + opened.Name() + L" " + release.Name());
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(opened.Wait()) << "the holder did not open the line";
    EXPECT_EQ(OpenCom3(service_), kLineInUse);
    release.Set();
    ASSERT_EQ(holder.Result(), S_OK);
    EXPECT_EQ(OpenCom3(service_), S_OK);
}

TEST_F(LineOwnership, ALineWhoseHolderDiedWithoutClosingIsFreeAgain) {
    HelperProcess holder(kOpenLineAndDieMode);
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.Result(), S_OK);
    EXPECT_EQ(OpenCom3(service_), S_OK);
}

} // namespace

} // namespace e2e
