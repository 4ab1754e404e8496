// A file opened for reading only, shared with other readers.
#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace platform
