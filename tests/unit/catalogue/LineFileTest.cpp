#include "catalogue/LineFile.h"

#include "CatalogueTestFiles.h"

#include <gtest/gtest.h>

namespace {

using cataloguetest::Bytes;
using cataloguetest::Pattern;
using Lines = std::vector<std::string>;

class LineFileTest : public ::testing::Test {
protected:
    Lines LinesOf(const std::string& bytes) {
        LineFile reader;
        EXPECT_EQ(reader.Open(files_.Write("lines", bytes).c_str()), 1);
        Lines lines;
        for (std::size_t i = 0; i < reader.LineCount(); ++i)
            lines.emplace_back(reader.GetLine(i));
        return lines;
    }

    cataloguetest::CatalogueFiles files_;
};

TEST_F(LineFileTest, BreaksLinesAtCarriageReturns) {
    const struct {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"empty file", "", {}},
        {"CR LF", "[ERR]\r\n0,\"A\"\r\n", {"[ERR]", "0,\"A\""}},
        {"CR alone", "[ERR]\r0,\"A\"\r", {"[ERR]", "0,\"A\""}},
        {"LF alone", "[ERR]\n0,\"A\"\n", {}},
        {"no line end at the end", "[ERR]\r\n0,\"A\"", {"[ERR]"}},
        {"empty lines are dropped", "\r\n\r\r\n[ERR]\r\n\r\n", {"[ERR]"}},
        {"a blank line is not empty", " \r\n", {" "}},
        {"a line feed throws away what was gathered", "junk\n[ERR]\r\n", {"[ERR]"}},
        {"LF before CR loses the line", "[ERR]\n\r", {}},
        {"CR CR LF", "a\r\r\nb\r", {"a", "b"}},
        {"a zero byte ends the text", Bytes("a\r\n\0b\r\n"), {"a"}},
        {"a zero byte inside a line", Bytes("ab\0c\r\n"), {}},
        {"other bytes are kept", "\t\x01\xe9\xff\x7f\r", {"\t\x01\xe9\xff\x7f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesOf(c.bytes), c.lines);
    }
}

TEST_F(LineFileTest, LongLinesKeepTheirFirst999Bytes) {
    const std::string line999 = Pattern(999);
    const struct {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"998 bytes", Pattern(998) + "\r\n", {Pattern(998)}},
        {"999 bytes", Pattern(999) + "\r\n", {line999}},
        {"1000 bytes", Pattern(1000) + "\r\n", {line999}},
        {"5000 bytes, then a line", Pattern(5000) + "\r\nnext\r\n", {line999, "next"}},
        {"cut, then a line feed", Pattern(1200) + "\ntail\r\n", {"tail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesOf(c.bytes), c.lines);
    }
}

TEST_F(LineFileTest, GetLineOutsideTheLinesIsNull) {
    LineFile reader;
    EXPECT_EQ(reader.GetLine(0), nullptr);
    ASSERT_EQ(reader.Open(files_.Write("two", "one\r\ntwo\r\n").c_str()), 1);
    ASSERT_EQ(reader.LineCount(), 2u);
    EXPECT_STREQ(reader.GetLine(1), "two");
    EXPECT_EQ(reader.GetLine(2), nullptr);
    EXPECT_EQ(reader.GetLine(static_cast<std::size_t>(-1)), nullptr);
}

TEST_F(LineFileTest, OpensOneFileAtATime) {
    const std::string first = files_.Write("first", "1\r\n");
    const std::string second = files_.Write("second", "2\r\n2\r\n");
    LineFile reader;
    ASSERT_EQ(reader.Open(first.c_str()), 1);
    EXPECT_EQ(reader.Open(second.c_str()), 0); // still open
    ASSERT_EQ(reader.LineCount(), 1u);
    EXPECT_STREQ(reader.GetLine(0), "1");
    reader.Close();
    EXPECT_EQ(reader.LineCount(), 0u);
    EXPECT_EQ(reader.GetLine(0), nullptr);
    ASSERT_EQ(reader.Open(second.c_str()), 1);
    EXPECT_EQ(reader.LineCount(), 2u);
}

TEST_F(LineFileTest, RefusesMissingFilesAndUnusablePaths) {
    const std::string missing = (files_.Folder() / "missing").string();
    for (const char* path : {static_cast<const char*>(nullptr), "", missing.c_str()}) {
        SCOPED_TRACE(path ? path : "null");
        LineFile reader;
        EXPECT_EQ(reader.Open(path), 0);
        EXPECT_EQ(reader.LineCount(), 0u);
    }
}

TEST_F(LineFileTest, PathsOf260CharactersAreRefused) {
    const std::string path259 = files_.WriteWithPathLength(259, "[ERR]\r\n");
    ASSERT_EQ(path259.size(), 259u);
    LineFile reader;
    ASSERT_EQ(reader.Open(path259.c_str()), 1);
    EXPECT_EQ(reader.LineCount(), 1u);
    reader.Close();

    // The same file, named with one separator more: 260 characters, refused before the file is looked at.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    const std::string folder = files_.Folder().string();
    const std::string path260 = folder + separator + path259.substr(folder.size());
    ASSERT_EQ(path260.size(), 260u);
    EXPECT_EQ(reader.Open(path260.c_str()), 0);
    // The doubled separator itself is harmless: a shorter path written that way opens.
    const std::string shortFile = files_.Write("short", "[ERR]\r\n");
    const std::string doubled = folder + separator + shortFile.substr(folder.size());
    EXPECT_EQ(reader.Open(doubled.c_str()), 1);
}

} // namespace
