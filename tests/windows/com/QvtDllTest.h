// qvt_dll_tests.exe, the Win32 test program of the registered module. It is made in the module's folder,
// build/<preset>/module/, beside qvtdevice.dll and QVT.ERR; register that qvtdevice.dll (regsvr32, 32-bit
// or 64-bit as built) and run the program from there: it imports SData and CComPort from the qvtdevice.dll
// beside it, which must be the registered one. Groups for --gtest_filter:
//   Com*          the registered module only (no display needed; the Drive and Ui groups skip themselves).
//   NoDisplay*    DISPLAY unset, in a prefix whose Wine processes were all started without it.
//   Ui*           DISPLAY set (Xvfb), and every Wine process of the prefix started with it. With
//                 QVT_UI_HOLD_MS the watcher waits that long after "Qvt config" (or the "Qvt" box) became
//                 visible, for a screenshot. UiMessageBox.AReadWithoutReply* also needs the port service
//                 registered and QVT_TEST_SILENT_COM=n (1 to 8): COMn mapped to a line that nobody answers.
//   Drive*        the port service registered and QVT_TEST_COM=n: COMn mapped to the virtual drive.
// A test whose environment is missing skips itself with the reason.
// What the test programs of the registered module share: an apartment per test, the object created by its
// ProgID as a host creates it, and the module it came from.
#pragma once

#include "link/IDeviceLink.h"

#include <gtest/gtest.h>

#include <string>

namespace qvtdlltest {

// Releases the interface it holds.
template <typename Interface> class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }
    Interface** Out() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// Frees the automation string it holds.
class HostString {
public:
    explicit HostString(const wchar_t* text = nullptr)
        : text_(text != nullptr ? SysAllocString(text) : nullptr) {}
    ~HostString() { SysFreeString(text_); }
    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;

    BSTR Get() const { return text_; }
    BSTR* Out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    std::wstring Text() const { return text_ != nullptr ? std::wstring(text_, SysStringLen(text_)) : L""; }

private:
    BSTR text_;
};

// A single-threaded apartment for the test, and a Qvt object made in it through the registration.
class RegisteredQvtTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The new object's IQvt; a failed creation fails the test.
    IQvt* Qvt() const { return qvt_.Get(); }
    void ReleaseQvt() { qvt_.Reset(); }

private:
    bool initialized_ = false;
    ComRef<IQvt> qvt_;
};

// The module the interface's function table lies in: the DLL that serves it.
HMODULE ModuleOf(IUnknown* object);
std::wstring ModuleFileOf(HMODULE module);

// The environment variable's value; empty when unset.
std::string Environment(const char* name);

} // namespace qvtdlltest
