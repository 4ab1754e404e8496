// A file opened for reading only, shared with other readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool Open(const char* path);
    bool IsOpen() const;
    bool Size(std::uint64_t& size) const;
    // Reads exactly count bytes from the current position, or fails.
    bool Read(void* buffer, std::size_t count);
    void Close();

private:
    std::intptr_t handle_ = -1;
};

// The folder part of a path as this system writes paths: the text up to and including the last separator
// (a slash on Linux, a backslash on Windows); empty when the path has none.
std::string FolderOf(const std::string& path);

} // namespace platform
