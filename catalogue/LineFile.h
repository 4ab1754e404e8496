// Reads a small text file whole and breaks it into lines, the way the catalogue file is written: a carriage
// return ends a line, a line feed throws away what was gathered since the last carriage return, empty lines
// are dropped and nothing after the last carriage return forms a line. The text ends at the end of the
// file or at its first zero byte.
#pragma once

#include "platform/Files.h"

#include <cstddef>
#include <string>
#include <vector>

class LineFile {
public:
    // Paths of this many characters or more are refused without touching the file system.
    static constexpr std::size_t kPathLimit = 260;
    // Longer lines keep their first kLineLimit bytes; the rest up to the line's end is dropped.
    static constexpr std::size_t kLineLimit = 999;

    LineFile() = default;
    virtual ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // 1 when the file was opened, read and split; 0 when a file is already open, the path is missing,
    // empty or too long, or the file cannot be opened or read, or memory runs out. The file is opened for
    // reading only and shared with other readers, so a read-only file, or one that another host is reading
    // too, still loads. It stays open until Close.
    virtual int Open(const char* path);
    // Closes the file and forgets its lines.
    virtual void Close();
    // The line at index, zero-terminated, or null outside 0 .. LineCount() - 1.
    virtual const char* GetLine(std::size_t index) const;
    virtual std::size_t LineCount() const;

private:
    void SplitIntoLines();

    platform::ReadOnlyFile file_;
    std::vector<char> text_; // the whole file and a terminating zero, only while it is being split
    std::vector<std::string> lines_;
};
