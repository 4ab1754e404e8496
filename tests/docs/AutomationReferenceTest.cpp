// docs/automation-reference.md against the member table that the module serves IDispatch from (the Windows
// suite holds the type library against the same table): one heading per member, in the order of the
// function table, with its kind, its parameters and their types, its result and its dispatch identifier.
// A member the page leaves out, one it makes up and one it describes wrongly all fail. And the README's
// script is the one the Wine suite runs.
#include "module/MemberTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kReferencePath = std::string(QVT_SOURCE_DIR) + "/docs/automation-reference.md";

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text)
        narrow += static_cast<char>(*text);
    return narrow;
}

// The names the page gives the automation types, those of the type library's IDL.
std::string TypeName(VARTYPE type) {
    switch (type) {
    case VT_I2:
        return "short";
    case VT_I4:
        return "long";
    case VT_R4:
        return "float";
    case VT_BSTR:
        return "BSTR";
    case VT_VARIANT:
        return "VARIANT";
    case VT_BYREF | VT_UI1:
        return "unsigned char*";
    case VT_BYREF | VT_I2:
        return "short*";
    case VT_BYREF | VT_I4:
        return "long*";
    default:
        return "vt" + std::to_string(type);
    }
}

std::string KindName(MemberKind kind) {
    return kind == MemberKind::Get ? "get" : kind == MemberKind::Put ? "put" : "method";
}

// "N. Name kind (named parameters) = new value -> result, 0x6002xxxx": the parentheses for a method always,
// for a property only when it takes arguments besides a put's new value.
std::string HeadingOf(std::size_t row, const Member& member) {
    const auto parameters = member.Parameters();
    std::string named;
    std::string newValue;
    for (const MemberParameter& parameter : parameters) {
        if (parameter.name == nullptr) {
            newValue = TypeName(parameter.type);
            continue;
        }
        if (!named.empty()) named += ", ";
        named += Narrow(parameter.name) + ": " + TypeName(parameter.type);
    }
    std::string heading = std::to_string(row) + ". " + Narrow(member.name) + " " + KindName(member.kind);
    if (member.kind == MemberKind::Method || !named.empty()) heading += " (" + named + ")";
    if (!newValue.empty()) heading += " = " + newValue;
    if (member.resultType != VT_EMPTY) heading += " -> " + TypeName(member.resultType);
    char dispId[16];
    std::snprintf(dispId, sizeof dispId, "0x%08x", static_cast<unsigned>(member.dispId));
    return heading + ", " + dispId;
}

std::vector<std::string> TableHeadings() {
    std::vector<std::string> headings;
    const auto members = MemberTable::Members();
    for (std::size_t i = 0; i < members.size(); ++i)
        headings.push_back(HeadingOf(i + 1, members[i]));
    return headings;
}

// Every "### " heading of the page is a member's: the page keeps its other sections at "##".
std::vector<std::string> PageHeadings(const std::string& page) {
    std::vector<std::string> headings;
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("### ", 0) == 0) headings.push_back(line.substr(4));
    }
    return headings;
}

// What the page gets wrong, one line each: a member it lacks, a heading that names no member as the table
// has it, the members out of the table's order.
std::vector<std::string> Drift(const std::string& page) {
    const std::vector<std::string> table = TableHeadings();
    const std::vector<std::string> headings = PageHeadings(page);
    std::vector<std::string> drift;
    auto contains = [](const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    for (const std::string& member : table)
        if (!contains(headings, member)) drift.push_back("missing: " + member);
    for (const std::string& heading : headings)
        if (!contains(table, heading)) drift.push_back("no such member: " + heading);
    if (drift.empty() && headings.size() != table.size())
        drift.push_back("a member has more than one heading");
    if (drift.empty() && headings != table)
        drift.push_back("the members are not in the function table's order");
    return drift;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The page with the lines first and second (first coming first) in each other's place.
std::string Swapped(const std::string& page, const std::string& first, const std::string& second) {
    const std::size_t a = page.find(first);
    const std::size_t b = page.find(second);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << first << second;
    if (a == std::string::npos || b == std::string::npos || a >= b) return page;
    return page.substr(0, a) + second + page.substr(a + first.size(), b - a - first.size()) + first +
           page.substr(b + second.size());
}

TEST(AutomationReference, HasAHeadingForEveryMemberInTableOrderAndNoOther) {
    const std::string page = ReadText(kReferencePath);
    ASSERT_FALSE(page.empty()) << "cannot read " << kReferencePath;
    EXPECT_EQ(PageHeadings(page).size(), MemberTable::kMemberCount);
    const std::vector<std::string> drift = Drift(page);
    EXPECT_TRUE(drift.empty()) << kReferencePath << " is not the member table:\n" << Joined(drift);
}

// The check itself, on pages that drift from the table in each way it must see.
TEST(AutomationReference, APageThatDriftsFromTheTableIsCaught) {
    const std::string page = ReadText(kReferencePath);
    ASSERT_FALSE(page.empty()) << "cannot read " << kReferencePath;
    const std::string parWordGet = "### 30. ParWord get (ipa: long, subI: long) -> long, 0x6002001d\n";
    const std::string parWordPut = "### 31. ParWord put (ipa: long, subI: long) = long, 0x6002001d\n";
    const struct {
        const char* what;
        std::string page;
        const char* expected;
    } cases[] = {
        {"a member left out", Replaced(page, parWordGet, ""), "missing: 30. ParWord get"},
        {"a made-up member", page + "\n### 46. ParQWord get (ipa: long, subI: long) -> long, 0x6002002d\n",
         "no such member: 46. ParQWord get"},
        {"an argument too few",
         Replaced(page, parWordGet, parWordGet + "\n### 30. ParWord get (ipa: long) -> long, 0x6002001d\n"),
         "no such member: 30. ParWord get (ipa: long)"},
        {"a wrong dispatch identifier", Replaced(page, parWordGet, Replaced(parWordGet, "1d", "1e")),
         "no such member: 30. ParWord get (ipa: long, subI: long) -> long, 0x6002001e"},
        {"an argument too many",
         Replaced(page, parWordPut, Replaced(parWordPut, "subI: long", "subI: long, x: long")),
         "no such member: 31. ParWord put (ipa: long, subI: long, x: long)"},
        {"a wrong result type", Replaced(page, parWordGet, Replaced(parWordGet, "-> long", "-> short")),
         "no such member: 30. ParWord get (ipa: long, subI: long) -> short"},
        {"a member twice", Replaced(page, parWordGet, parWordGet + "\n" + parWordGet),
         "more than one heading"},
        {"two members swapped", Swapped(page, parWordGet, parWordPut), "not in the function table's order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string drift = Joined(Drift(c.page));
        ASSERT_FALSE(drift.empty());
        EXPECT_NE(drift.find(c.expected), std::string::npos) << drift;
    }
}

// The README's script block, which it says is tests/windows/com/ReadOneParameter.vbs: the Wine suite runs
// that file, so the two must not part.
TEST(AutomationReference, TheReadmeScriptIsTheOneTheWineSuiteRuns) {
    const std::string readme = ReadText(std::string(QVT_SOURCE_DIR) + "/README.md");
    const std::string script =
        ReadText(std::string(QVT_SOURCE_DIR) + "/tests/windows/com/ReadOneParameter.vbs");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(script.empty());
    const std::string open = "```vbscript\n";
    const std::size_t start = readme.find(open);
    ASSERT_NE(start, std::string::npos) << "the README has no VBScript block";
    const std::size_t end = readme.find("```\n", start + open.size());
    ASSERT_NE(end, std::string::npos);
    std::string block = readme.substr(start + open.size(), end - start - open.size());
    std::string file = script;
    file.erase(std::remove(file.begin(), file.end(), '\r'), file.end());
    EXPECT_EQ(block, file);
}

} // namespace
