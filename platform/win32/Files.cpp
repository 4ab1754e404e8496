#include "platform/Files.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

ReadOnlyFile::~ReadOnlyFile() {
    Close();
}

bool ReadOnlyFile::Open(const char* path) {
    if (IsOpen() || path == nullptr) return false;
    const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool ReadOnlyFile::IsOpen() const {
    return AsHandle(handle_) != INVALID_HANDLE_VALUE;
}

bool ReadOnlyFile::Size(std::uint64_t& size) const {
    LARGE_INTEGER length;
    if (!IsOpen() || !::GetFileSizeEx(AsHandle(handle_), &length) || length.QuadPart < 0) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

bool ReadOnlyFile::Read(void* buffer, std::size_t count) {
    if (!IsOpen()) return false;
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD got = 0;
        if (!::ReadFile(AsHandle(handle_), bytes, chunk, &got, nullptr) || got == 0) return false;
        bytes += got;
        count -= got;
    }
    return true;
}

void ReadOnlyFile::Close() {
    if (!IsOpen()) return;
    ::CloseHandle(AsHandle(handle_));
    handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

std::string FolderOf(const std::string& path) {
    const auto separator = path.rfind('\\');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

} // namespace platform
