#include "QvtDllTest.h"

#include <cstdlib>

namespace qvtdlltest {

void RegisteredQvtTest::SetUp() {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    initialized_ = true;
    CLSID classId{};
    ASSERT_EQ(CLSIDFromProgID(L"QvtDevice.Qvt.1", &classId), S_OK) << "QvtDevice.Qvt.1 is not registered";
    ASSERT_TRUE(IsEqualCLSID(classId, CLSID_Qvt));
    ASSERT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IQvt,
                               reinterpret_cast<void**>(qvt_.Out())),
              S_OK);
}

void RegisteredQvtTest::TearDown() {
    qvt_.Reset();
    if (initialized_) CoUninitialize();
}

HMODULE ModuleOf(IUnknown* object) {
    HMODULE module = nullptr;
    const void* functionTable = *reinterpret_cast<void* const*>(object);
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(functionTable), &module);
    return module;
}

std::wstring ModuleFileOf(HMODULE module) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH * 4);
    return std::wstring(path, length);
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace qvtdlltest
