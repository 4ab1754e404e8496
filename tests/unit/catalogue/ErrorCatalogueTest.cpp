#include "catalogue/ErrorCatalogue.h"

#include "CatalogueTestFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using cataloguetest::Bytes;
using cataloguetest::Pattern;

// The whole catalogue as one line: [section] code="text" ..., in stored order. Every entry is also
// checked for zeros after its text.
std::string Describe(const ErrorCatalogue& catalogue) {
    std::string out;
    for (std::size_t s = 0; s < catalogue.SectionCount(); ++s) {
        const CatalogueSection* section = catalogue.SectionAt(s);
        if (!out.empty()) out += ' ';
        out += "[" + platform::WideToAnsi(section->Name()) + "]";
        for (std::size_t e = 0; e < section->EntryCount(); ++e) {
            const CatalogueEntry* entry = section->EntryAt(e);
            const std::size_t length = strnlen(entry->text, sizeof entry->text);
            out += " " + std::to_string(entry->code) + "=\"" + std::string(entry->text, length) + "\"";
            for (std::size_t at = length; at < sizeof entry->text; ++at) {
                if (entry->text[at] != '\0') {
                    out += "<byte after the text>";
                    break;
                }
            }
        }
    }
    return out;
}

class ErrorCatalogueTest : public ::testing::Test {
protected:
    ~ErrorCatalogueTest() override {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(files_.Folder(), ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }

    int Load(const std::string& bytes) { return catalogue_.Load(files_.Write("QVT.ERR", bytes).c_str()); }

    cataloguetest::CatalogueFiles files_;
    ErrorCatalogue catalogue_;
};

TEST_F(ErrorCatalogueTest, LoadsLinesByTheirGrammar) {
    const struct {
        const char* name;
        std::string file;
        int result;
        std::string catalogue;
    } cases[] = {
        {"a typical file", "[ERR]\r\n0,\"Done\"\r\n*,\"Unknown\"\r\n", 1, "[ERR] 0=\"Done\" -1=\"Unknown\""},
        {"empty file", "", 1, ""},
        {"lines ended by LF alone", "[ERR]\n0,\"Done\"\n", 1, ""},
        {"last line without a line end", "[ERR]\r\n0,\"Done\"", 1, "[ERR]"},
        {"lines ended by CR alone", "[ERR]\r0,\"Done\"\r", 1, "[ERR] 0=\"Done\""},
        {"a blank before the quoted text", "[ERR]\r\n12, \"Text\"\r\n", 1, "[ERR] 12=\"\""},
        {"a text without quotes", "[ERR]\r\n12,Text\r\n", 1, "[ERR] 12=\"\""},
        {"no closing quote", "[ERR]\r\n12,\"Text\r\n", 1, "[ERR] 12=\"Text\""},
        {"a quote inside the text", "[ERR]\r\n12,\"Say \"hi\" now\"\r\n", 1, "[ERR] 12=\"Say \"hi\" now\""},
        {"a lone quote", "[ERR]\r\n12,\"\r\n", 1, "[ERR] 12=\"\""},
        {"two quotes", "[ERR]\r\n12,\"\"\r\n", 1, "[ERR] 12=\"\""},
        {"three quotes", "[ERR]\r\n12,\"\"\"\r\n", 1, "[ERR] 12=\"\"\""},
        {"a comma inside the text stops the load", "[ERR]\r\n1,\"a\"\r\n12,\"a,b\"\r\n2,\"c\"\r\n", 0,
         "[ERR] 1=\"a\""},
        {"a run of commas", "[ERR]\r\n12,,\"Text\"\r\n", 1, "[ERR] 12=\"Text\""},
        {"commas at both ends", "[ERR]\r\n,12,\"Text\",\r\n", 1, "[ERR] 12=\"Text\""},
        {"one field stops the load", "[ERR]\r\n1,\"a\"\r\n12\r\n2,\"c\"\r\n", 0, "[ERR] 1=\"a\""},
        {"only commas stop the load", "[ERR]\r\n,,,\r\n", 0, "[ERR]"},
        {"the header followed by a blank", "[ERR] \r\n0,\"Done\"\r\n", 0, ""},
        {"a blank before a header is an entry line", "[A]\r\n [ERR]\r\n0,\"Done\"\r\n", 0, "[A]"},
        {"an entry before any section", "0,\"Done\"\r\n[ERR]\r\n", 0, ""},
        {"a lone bracket", "[ERR]\r\n1,\"a\"\r\n[\r\n", 0, "[ERR] 1=\"a\""},
        {"an unclosed header keeps what came before", "[ERR]\r\n1,\"a\"\r\n[B\r\n2,\"b\"\r\n", 0,
         "[ERR] 1=\"a\""},
        {"the empty section name", "[]\r\n1,\"a\"\r\n", 1, "[] 1=\"a\""},
        {"names are taken as written", "[ err ]\r\n[Err]\r\n[ERR]\r\n", 1, "[ err ] [Err] [ERR]"},
        {"brackets inside a name", "[[x]]\r\n", 1, "[[x]]"},
        {"a zero byte ends the text", Bytes("[ERR]\r\n1,\"a\"\r\n\0002,\"b\"\r\n"), 1, "[ERR] 1=\"a\""},
        {"a line feed throws away the gathered line", "[ERR]\r\n1,\"a\"\n\r\n2,\"b\"\r\n", 1,
         "[ERR] 2=\"b\""},
        {"bytes outside ASCII stay as they are", "[ERR]\r\n1,\"\xe9\xff\"\r\n", 1, "[ERR] 1=\"\xe9\xff\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file), c.result);
        EXPECT_EQ(Describe(catalogue_), c.catalogue);
    }
}

TEST_F(ErrorCatalogueTest, ReadsTheCodeTheWayAtolDoes) {
    const struct {
        const char* field;
        std::int32_t code;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {" 7", 7},
        {"\t\v\f 7", 7},
        {"+5", 5},
        {"-7", -7},
        {"12abc", 12},
        {"x", 0},
        {"- 3", 0},
        {"+-3", 0},
        {"*", -1},
        {"*15", -1},
        {" *", 0},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1}, // wraps as a 32-bit value
        {"4294967297", 1},
        {"99999999999", 1215752191},
        {"-2147483649", 2147483647},
        {"00000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_EQ(Load(std::string("[ERR]\r\n") + c.field + ",\"text\"\r\n"), 1);
        EXPECT_EQ(Describe(catalogue_), "[ERR] " + std::to_string(c.code) + "=\"text\"");
    }
}

TEST_F(ErrorCatalogueTest, RepeatedCodesAndSectionsMerge) {
    const struct {
        const char* name;
        std::string file;
        std::string catalogue;
    } cases[] = {
        {"a code twice keeps its place and takes the last text", "[ERR]\r\n5,\"a\"\r\n6,\"b\"\r\n5,\"c\"\r\n",
         "[ERR] 5=\"c\" 6=\"b\""},
        {"-1 and * are one code", "[ERR]\r\n-1,\"minus one\"\r\n1,\"x\"\r\n*,\"star\"\r\n",
         "[ERR] -1=\"star\" 1=\"x\""},
        {"a section opened again takes the entries that follow",
         "[A]\r\n1,\"a1\"\r\n[B]\r\n2,\"b2\"\r\n[A]\r\n3,\"a3\"\r\n1,\"a1 again\"\r\n",
         "[A] 1=\"a1 again\" 3=\"a3\" [B] 2=\"b2\""},
        {"the same code in two sections", "[A]\r\n1,\"a\"\r\n[B]\r\n1,\"b\"\r\n", "[A] 1=\"a\" [B] 1=\"b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.file), 1);
        EXPECT_EQ(Describe(catalogue_), c.catalogue);
    }
}

TEST_F(ErrorCatalogueTest, TextsAreCutTo255Bytes) {
    const struct {
        std::size_t length;
        std::size_t stored;
    } cases[] = {{254, 254}, {255, 255}, {256, 255}, {300, 255}, {990, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(Load("[ERR]\r\n1,\"" + Pattern(c.length) + "\"\r\n"), 1);
        EXPECT_EQ(Describe(catalogue_), "[ERR] 1=\"" + Pattern(c.stored) + "\"");
    }
}

TEST_F(ErrorCatalogueTest, LongLinesAreCutTo999Bytes) {
    // A header line shows the cut: 999 bytes still end in "]", 1000 bytes lose it.
    ASSERT_EQ(Load("[" + std::string(997, 'S') + "]\r\n1,\"a\"\r\n"), 1);
    EXPECT_EQ(Describe(catalogue_), "[" + std::string(997, 'S') + "] 1=\"a\"");
    EXPECT_EQ(Load("[ERR]\r\n1,\"a\"\r\n[" + std::string(998, 'S') + "]\r\n2,\"b\"\r\n"), 0);
    EXPECT_EQ(Describe(catalogue_), "[ERR] 1=\"a\"");
    // The rest of a cut entry line is dropped, commas and all.
    EXPECT_EQ(Load("[ERR]\r\n1,\"" + std::string(996, 'x') + ",more,fields\r\n2,\"b\"\r\n"), 1);
    EXPECT_EQ(Describe(catalogue_), "[ERR] 1=\"" + std::string(255, 'x') + "\" 2=\"b\"");
}

TEST_F(ErrorCatalogueTest, AFailedLoadLeavesTheCatalogueEmpty) {
    ASSERT_EQ(Load("[ERR]\r\n0,\"Done\"\r\n"), 1);
    EXPECT_EQ(catalogue_.Load((files_.Folder() / "missing.err").string().c_str()), 0);
    EXPECT_EQ(catalogue_.SectionCount(), 0u);
    ASSERT_EQ(Load("[ERR]\r\n0,\"Done\"\r\n"), 1);
    EXPECT_EQ(catalogue_.Load(nullptr), 0);
    EXPECT_EQ(catalogue_.SectionCount(), 0u);
    ASSERT_EQ(Load("[ERR]\r\n0,\"Done\"\r\n"), 1);
    EXPECT_EQ(catalogue_.Load(""), 0);
    EXPECT_EQ(catalogue_.SectionCount(), 0u);
    // A load replaces everything that was there.
    ASSERT_EQ(Load("[OLD]\r\n1,\"a\"\r\n"), 1);
    ASSERT_EQ(Load("[NEW]\r\n2,\"b\"\r\n"), 1);
    EXPECT_EQ(Describe(catalogue_), "[NEW] 2=\"b\"");
}

TEST_F(ErrorCatalogueTest, LoadsAReadOnlyFile) {
    const std::string path = files_.Write("QVT.ERR", "[ERR]\r\n3,\"Damaged\"\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    if (std::fstream(path, std::ios::in | std::ios::out).is_open()) {
        GTEST_SKIP() << "this user may write read-only files, so the file is no test of a read-only open";
    }
    EXPECT_EQ(catalogue_.Load(path.c_str()), 1);
    EXPECT_STREQ(catalogue_.Lookup("ERR", 3), "Damaged");
}

TEST_F(ErrorCatalogueTest, LoadsAFileAnotherReaderHoldsOpen) {
    const std::string path = files_.Write("QVT.ERR", "[ERR]\r\n3,\"Damaged\"\r\n");
    platform::ReadOnlyFile otherHost;
    ASSERT_TRUE(otherHost.Open(path.c_str()));
    EXPECT_EQ(catalogue_.Load(path.c_str()), 1);
    EXPECT_STREQ(catalogue_.Lookup("ERR", 3), "Damaged");
    // And the other reader is not disturbed by it.
    ErrorCatalogue second;
    EXPECT_EQ(second.Load(path.c_str()), 1);
    char first = 0;
    ASSERT_TRUE(otherHost.Read(&first, 1));
    EXPECT_EQ(first, '[');
}

TEST_F(ErrorCatalogueTest, LookupFindsOnlyTheExactSectionAndCode) {
    ASSERT_EQ(Load("[err]\r\n3,\"lower\"\r\n[ERR]\r\n3,\"Damaged\"\r\n*,\"Unknown\"\r\n0,\"\"\r\n"
                   "[ ERR]\r\n4,\"blank\"\r\n[OTHER]\r\n4,\"other\"\r\n"),
              1);
    const struct {
        const char* section;
        std::int32_t code;
        const char* text; // null: none
    } cases[] = {
        {"ERR", 3, "Damaged"}, {"ERR", -1, "Unknown"}, {"ERR", 0, ""}, // an empty text is still a text
        {"ERR", 4, nullptr}, // "*" is only the entry for -1, never a fallback
        {"ERR", 111, nullptr}, {"err", 3, "lower"},    {"Err", 3, nullptr},
        {"ERR ", 3, nullptr},  {" ERR", 4, "blank"},   {"OTHER", 3, nullptr}, // no other section is tried
        {"", 3, nullptr},      {nullptr, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.section ? c.section : "null") << " " << c.code);
        const char* text = catalogue_.Lookup(c.section, c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST_F(ErrorCatalogueTest, LookupTextsStayValidWhileEntriesAreAdded) {
    ASSERT_EQ(Load("[ERR]\r\n3,\"Damaged\"\r\n"), 1);
    const char* text = catalogue_.Lookup("ERR", 3);
    CatalogueSection* section = catalogue_.FindSection(u"ERR");
    ASSERT_NE(section, nullptr);
    for (std::int32_t code = 1000; code < 1100; ++code)
        ASSERT_EQ(section->AddEntry(code, "more"), 1);
    for (int n = 0; n < 50; ++n)
        ASSERT_NE(catalogue_.AddSection(u"S" + std::u16string(1, char16_t(u'A' + n))), nullptr);
    EXPECT_EQ(catalogue_.Lookup("ERR", 3), text);
    EXPECT_STREQ(text, "Damaged");
    catalogue_.Clear();
    EXPECT_EQ(catalogue_.SectionCount(), 0u);
    EXPECT_EQ(catalogue_.Lookup("ERR", 3), nullptr);
}

TEST(CatalogueSectionTest, AddEntryStoresAtMost255BytesAndZerosTheRest) {
    CatalogueSection section(u"ERR");
    EXPECT_EQ(section.Name(), u"ERR");
    ASSERT_EQ(section.AddEntry(7, Pattern(300).c_str()), 1);
    ASSERT_EQ(section.AddEntry(8, nullptr), 1);
    ASSERT_EQ(section.AddEntry(7, "short"), 1); // reused in place: the long text's bytes must not show
    ASSERT_EQ(section.EntryCount(), 2u);
    const CatalogueEntry* seven = section.EntryAt(0);
    EXPECT_EQ(seven->code, 7);
    EXPECT_EQ(std::string(seven->text, sizeof seven->text), "short" + std::string(251, '\0'));
    EXPECT_EQ(section.FindEntry(7), seven);
    const CatalogueEntry* eight = section.EntryAt(1);
    EXPECT_EQ(std::string(eight->text, sizeof eight->text), std::string(256, '\0'));
    EXPECT_EQ(section.FindEntry(9), nullptr);
    EXPECT_EQ(section.EntryAt(2), nullptr);

    ASSERT_EQ(section.AddEntry(9, Pattern(300).c_str()), 1);
    EXPECT_EQ(std::string(section.FindEntry(9)->text, sizeof(CatalogueEntry::text)), Pattern(255) + '\0');
}

TEST(ErrorCatalogueSectionsTest, FindAndAddSections) {
    ErrorCatalogue catalogue;
    EXPECT_EQ(catalogue.FindSection(u"ERR"), nullptr);
    CatalogueSection* added = catalogue.AddSection(u"ERR");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->EntryCount() == 0);
    EXPECT_EQ(catalogue.FindSection(u"ERR"), added);
    EXPECT_EQ(catalogue.FindSection(u"err"), nullptr);
    EXPECT_EQ(catalogue.SectionAt(0), added);
    EXPECT_EQ(catalogue.SectionAt(1), nullptr);
}

// Under Wine the source tree is drive Z:.
std::string SourcePath(const std::string& relative) {
    std::string path = std::string(QVT_SOURCE_DIR) + "/" + relative;
    if (std::filesystem::path::preferred_separator == '\\' && !path.empty() && path[0] == '/') {
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
    return path;
}

TEST(ShippedCatalogueTest, HasATextForEveryOutcomeCode) {
    const std::string path = SourcePath("catalogue/QVT.ERR");
    ErrorCatalogue catalogue;
    ASSERT_EQ(catalogue.Load(path.c_str()), 1) << path;
    for (const std::int32_t code : {0, 1, 3, 111, -1}) {
        SCOPED_TRACE(code);
        const char* text = catalogue.Lookup("ERR", code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 10u);
    }
    // Every line ends in CR LF, so no tool on the way may have changed the line ends.
    const std::string bytes = testsupport::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    std::string withoutLineEnds;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes.compare(at, 2, "\r\n") == 0) {
            ++at;
        } else {
            withoutLineEnds.push_back(bytes[at]);
        }
    }
    EXPECT_EQ(withoutLineEnds.find_first_of("\r\n"), std::string::npos);
}

} // namespace
