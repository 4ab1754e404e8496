// Catalogue files for the tests: written byte for byte into a scratch folder, and paths of an exact length.
#pragma once

#include "support/TestSupport.h"

#include <filesystem>
#include <string>

namespace cataloguetest {

template <std::size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// A text whose every position can be told from its neighbours: the cut point of a long line shows.
inline std::string Pattern(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

class CatalogueFiles {
public:
    std::string Write(const std::string& name, const std::string& bytes) const {
        return scratch_.Write(name, bytes).string();
    }
    // A file in the scratch folder whose full path is exactly length characters long.
    std::string WriteWithPathLength(std::size_t length, const std::string& bytes) const {
        const std::size_t folderAndSeparator = (scratch_.Path() / "x").string().size() - 1;
        return Write(std::string(length - folderAndSeparator, 'n'), bytes);
    }
    const std::filesystem::path& Folder() const { return scratch_.Path(); }

private:
    testsupport::ScratchDir scratch_;
};

} // namespace cataloguetest
