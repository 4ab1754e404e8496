#include "platform/TypeLibrary.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::wstring Wide(const std::string& text) {
    const std::u16string wide = AnsiToWide(text);
    return std::wstring(wide.begin(), wide.end());
}

} // namespace

HRESULT RegisterTypeLibrary(const std::string& modulePath) {
    std::wstring path = Wide(modulePath);
    std::wstring folder = Wide(FolderOf(modulePath));
    ITypeLib* library = nullptr;
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    hr = ::RegisterTypeLib(library, path.data(), folder.empty() ? nullptr : folder.data());
    library->Release();
    return hr;
}

HRESULT UnregisterTypeLibrary(const std::string& modulePath) {
    std::wstring path = Wide(modulePath);
    ITypeLib* library = nullptr;
    HRESULT hr = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    TLIBATTR* attributes = nullptr;
    hr = library->GetLibAttr(&attributes);
    if (SUCCEEDED(hr)) {
        hr = ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                 attributes->lcid, attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return hr;
}

} // namespace platform
