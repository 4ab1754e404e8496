// A UART behind a COM port keeps even parity, and the port service opens it only so: under Wine, COM1 is
// the machine's first serial port (/dev/ttyS0), which is no pseudo-terminal. Skipped where there is none.
#include "port/IPortService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

namespace e2e {

namespace {

constexpr char16_t kCom3[] = u"COM:3,9600,E,8,1";
constexpr char kFirstPort[] = "\\\\.\\COM1";

// The port's present settings, through a handle of our own; false where the port cannot be opened.
bool ReadSettings(DCB& settings) {
    const HANDLE handle =
        ::CreateFileA(kFirstPort, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    settings = DCB{};
    settings.DCBlength = sizeof settings;
    const bool read = ::GetCommState(handle, &settings);
    ::CloseHandle(handle);
    return read;
}

TEST(UartLine, OpensWithEvenParityKept) {
    DCB before{};
    if (!ReadSettings(before)) GTEST_SKIP() << kFirstPort << " cannot be opened here";
    testsupport::ScopedEnv mapping("QVT_PORT_COM3", kFirstPort);
    CLSID classId{};
    ASSERT_EQ(::CLSIDFromProgID(platform::AsOleText(kPortServiceProgId), &classId), S_OK);
    IPortService* service = nullptr;
    ASSERT_EQ(::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IPortService,
                                 reinterpret_cast<void**>(&service)),
              S_OK);
    EXPECT_EQ(service->Open(platform::AsOleText(kCom3)), S_OK);
    service->Close();
    service->Release();
    DCB kept{};
    ASSERT_TRUE(ReadSettings(kept));
    EXPECT_EQ(kept.BaudRate, static_cast<DWORD>(CBR_9600));
    EXPECT_EQ(kept.Parity, EVENPARITY);
    EXPECT_EQ(kept.ByteSize, 8);
}

} // namespace

} // namespace e2e
