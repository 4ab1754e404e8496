#include "catalogue/LineFile.h"

#include <cstring>
#include <limits>
#include <new>

LineFile::~LineFile() {
    Close();
}

int LineFile::Open(const char* path) {
    if (file_.IsOpen() || path == nullptr || path[0] == '\0') return 0;
    if (std::strlen(path) >= kPathLimit) return 0;
    if (!file_.Open(path)) return 0;
    std::uint64_t size = 0;
    if (!file_.Size(size) || size >= std::numeric_limits<std::size_t>::max()) {
        Close();
        return 0;
    }
    try {
        text_.assign(static_cast<std::size_t>(size) + 1, '\0');
        if (!file_.Read(text_.data(), static_cast<std::size_t>(size))) {
            Close();
            return 0;
        }
        lines_.clear();
        SplitIntoLines();
    } catch (const std::bad_alloc&) {
        Close();
        return 0;
    }
    std::vector<char>().swap(text_);
    return 1;
}

void LineFile::SplitIntoLines() {
    char line[kLineLimit + 1];
    std::size_t length = 0;
    for (const char* at = text_.data(); *at != '\0'; ++at) {
        if (*at == '\r') {
            if (length > 0) {
                lines_.emplace_back(line, length);
                length = 0;
            }
        } else if (*at == '\n') {
            length = 0;
        } else if (length < kLineLimit) {
            line[length++] = *at;
        }
    }
}

void LineFile::Close() {
    file_.Close();
    std::vector<char>().swap(text_);
    std::vector<std::string>().swap(lines_);
}

const char* LineFile::GetLine(std::size_t index) const {
    return index < lines_.size() ? lines_[index].c_str() : nullptr;
}

std::size_t LineFile::LineCount() const {
    return lines_.size();
}
