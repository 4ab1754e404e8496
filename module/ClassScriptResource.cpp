#include "module/ClassScript.h"

#include "platform/com.h"

namespace {

constexpr int kClassScriptResource = 101;

// Its address names the module whose resources are read.
const char moduleAnchor = 0;

} // namespace

std::string_view ClassScript() {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              &moduleAnchor, &module))
        return {};
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(kClassScriptResource), "REGISTRY");
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr || size == 0) return {};
    // Resources stay mapped as long as the module is loaded.
    return std::string_view(static_cast<const char*>(bytes), size);
}
