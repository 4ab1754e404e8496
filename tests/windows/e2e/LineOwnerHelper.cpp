#include "LineOwnerHelper.h"

#include "port/IPortService.h"

#include <objbase.h>
#include <windows.h>

#include <string>

namespace e2e {

namespace {

constexpr char16_t kCom3[] = u"COM:3,9600,E,8,1";
// How long a holder waits for its release before it gives up.
constexpr DWORD kHoldLimitMs = 60000;

std::wstring Widened(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

HRESULT RunMode(const std::wstring& mode, int argc, char** argv) {
    CLSID classId{};
    HRESULT result = ::CLSIDFromProgID(platform::AsOleText(kPortServiceProgId), &classId);
    IPortService* service = nullptr;
    if (SUCCEEDED(result))
        result = ::CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IPortService,
                                    reinterpret_cast<void**>(&service));
    if (FAILED(result)) return result;
    result = service->Open(platform::AsOleText(kCom3));
    if (mode == kOpenLineAndDieMode) ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(result));
    if (mode == kHoldLineMode && SUCCEEDED(result)) {
        const HANDLE opened =
            argc > 3 ? ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Widened(argv[2]).c_str()) : nullptr;
        const HANDLE release =
            argc > 3 ? ::OpenEventW(SYNCHRONIZE, FALSE, Widened(argv[3]).c_str()) : nullptr;
        if (opened != nullptr && release != nullptr) {
            ::SetEvent(opened);
            ::WaitForSingleObject(release, kHoldLimitMs);
        } else {
            result = E_INVALIDARG;
        }
        if (opened != nullptr) ::CloseHandle(opened);
        if (release != nullptr) ::CloseHandle(release);
    }
    service->Close();
    service->Release();
    return result;
}

} // namespace

bool RunLineOwnerHelper(int argc, char** argv, int& exitCode) {
    if (argc < 2) return false;
    const std::wstring mode = Widened(argv[1]);
    if (mode != kOpenLineMode && mode != kOpenLineAndDieMode && mode != kHoldLineMode) return false;
    if (FAILED(::CoInitialize(nullptr))) {
        exitCode = static_cast<int>(E_FAIL);
        return true;
    }
    exitCode = static_cast<int>(RunMode(mode, argc, argv));
    ::CoUninitialize();
    return true;
}

} // namespace e2e
