#include "catalogue/SplitFields.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

TEST(SplitFieldsTest, SplitsAtAnyDelimiterAndNeverGivesAnEmptyField) {
    const struct {
        const char* text;
        const char* delimiters;
        Fields fields;
    } cases[] = {
        {"0,\"The operation succeeded\"", ",", {"0", "\"The operation succeeded\""}},
        {"12,,\"Text\"", ",", {"12", "\"Text\""}},
        {",12,\"Text\",", ",", {"12", "\"Text\""}},
        {",,,", ",", {}},
        {"", ",", {}},
        {"no delimiter", ",", {"no delimiter"}},
        {" a , b ", ",", {" a ", " b "}},
        {"12,\"a,b\"", ",", {"12", "\"a", "b\""}}, // quotes mean nothing here
        {"COM:3,9600#E", ":#,", {"COM", "3", "9600", "E"}},
        {"::a#:#b", ":#", {"a", "b"}},
        {"x", "x", {}},
        {"a,b", "", {"a,b"}},
        {"a,b", nullptr, {"a,b"}},
        {"\xe9,\xff", ",", {"\xe9", "\xff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.text << "' at '" << (c.delimiters ? c.delimiters : "null") << "'");
        Fields fields{"left over"};
        SplitFields(c.text, c.delimiters, fields);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST(SplitFieldsTest, NoTextEmptiesTheList) {
    Fields fields{"left over"};
    SplitFields(nullptr, ",", fields);
    EXPECT_TRUE(fields.empty());
}

} // namespace
