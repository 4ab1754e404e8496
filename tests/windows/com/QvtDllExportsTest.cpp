// SData and CComPort used from another module, through the DLL's import library, as a module of the same
// family uses them.
#include "QvtDllTest.h"

#include "data/SData.h"
#include "port/CComPort.h"

#include <string>

namespace qvtdlltest {
namespace {

HMODULE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return module;
}

TEST(ComExports, TheClassesComeFromTheRegisteredModule) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        ComRef<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_Qvt, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(factory.Out())),
                  S_OK);
        TD_TYPE (SData::*getType)() const = &SData::GetType;
        const void* imported = *reinterpret_cast<void**>(&getType);
        HMODULE exporting = ModuleOfAddress(imported);
        EXPECT_NE(exporting, GetModuleHandleA(nullptr));
        EXPECT_EQ(exporting, ModuleOf(factory.Get()))
            << "the program's qvtdevice.dll is not the registered one: "
            << std::string(ModuleFileOf(exporting).begin(), ModuleFileOf(exporting).end());
    }
    CoUninitialize();
}

TEST(ComExports, SDataConvertsAndWritesTextAcrossTheModuleBoundary) {
    SData unset;
    EXPECT_EQ(unset.GetType(), TD_NONE);
    EXPECT_EQ(unset.GetDataLen(), -1);

    const struct {
        const char* name;
        SData value;
        TD_TYPE target;
        SDATA_ERR error;
        double after;
    } conversions[] = {
        {"long 300 to byte", SData(300L), TD_BYTE, SD_ERR_MAX, 255},
        {"long -5 to byte", SData(-5L), TD_BYTE, SD_ERR_MIN, 0},
        {"float 2.75 to short", SData(2.75f), TD_SHORT, SD_ERR_FRACTION, 2},
        {"dword 4294967295 to float", SData(4294967295UL), TD_FLOAT, SD_OK, 4294967296.0},
    };
    for (const auto& c : conversions) {
        SCOPED_TRACE(c.name);
        SData value = const_cast<SData&>(c.value);
        EXPECT_EQ(value.SetType(c.target), c.error);
        EXPECT_EQ(value.GetType(), c.target);
        double read = -1;
        value.GetData(read);
        EXPECT_EQ(read, c.after);
    }

    std::string text;
    SData hex16(static_cast<unsigned short>(255));
    ASSERT_EQ(hex16.SetType(TD_HEX16), SD_OK);
    hex16.GetData(&text);
    EXPECT_EQ(text, "0x00FF");
    SData minusOne(-1L);
    minusOne.GetDataHex(&text);
    EXPECT_EQ(text, "0xFFFFFFFF");

    SData byte(static_cast<unsigned char>(0));
    EXPECT_EQ(byte.SetData("0xff"), SD_OK);
    unsigned char read = 0;
    byte.GetData(read);
    EXPECT_EQ(read, 255);
    EXPECT_EQ(byte.SetData("256"), SD_ERR_MAX);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    SData hundred(static_cast<unsigned char>(100));
    hundred.GetData(buffer, 2);
    EXPECT_EQ(std::string(buffer, 3), std::string("ee\0", 3));
}

// Without the port service the line cannot open; a closed wrapper answers 0 and calls nothing.
TEST(ComExports, CComPortStaysClosedAndSafeWhenItsLineCannotOpen) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CComPort port;
        EXPECT_EQ(port.com_ok(), 0);
        EXPECT_EQ(port.open("COM:not a line"), 0);
        unsigned char frame[4] = {0x05, 0x00, 0x00, 0x05};
        unsigned char reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(port.put(frame, 4), 0);
        EXPECT_EQ(port.get(reply, 100, 4), 0);
        EXPECT_EQ(reply[0], 0xEE);
        EXPECT_EQ(port.lock(0), 0);
        port.reset();
        port.unlock();
        port.close();
        CComPort copy(port);
        EXPECT_EQ(copy.com_ok(), 0);
    }
    CoUninitialize();
}

// The port service registered and COM<QVT_TEST_COM> mapped to the virtual drive: the exported wrapper opens
// that line and exchanges one frame, the read of register 5 (1005), whose reply checks to 0.
TEST(DriveExports, CComPortOpensTheMappedLineAndExchangesAFrame) {
    const std::string com = Environment("QVT_TEST_COM");
    if (com.empty()) GTEST_SKIP() << "QVT_TEST_COM names no COM port mapped to the virtual drive";
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CComPort port;
        ASSERT_EQ(port.open(("COM:" + com + ",9600,E,8,1").c_str()), 1);
        port.reset();
        unsigned char frame[4] = {0x05, 0x00, 0x00, 0x05};
        ASSERT_EQ(port.put(frame, 4), 1);
        unsigned char reply[4] = {};
        ASSERT_EQ(port.get(reply, 2000, 4), 1);
        EXPECT_EQ(reply[0] ^ reply[1] ^ reply[2] ^ reply[3], 0);
        port.close();
        EXPECT_EQ(port.put(frame, 4), 0);
    }
    CoUninitialize();
}

} // namespace
} // namespace qvtdlltest
