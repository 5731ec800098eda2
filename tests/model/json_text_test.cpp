/*
 * Checks three text helpers for JSON values: compact serialization, plain text for identifiers
 * that may arrive as strings or numbers, and short descriptions of offending values. Each test is
 * table driven. Every row pairs an input value with its exact expected string, and that string is
 * streamed into the failure message so a broken row can be identified.
 */
#include "velquor/model/json_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velquor {
namespace {

using nlohmann::json;

// Compact text drops all whitespace and orders object keys alphabetically. Doubles get their own
// form: 1e15 still prints in full with ".0", while 1e16 switches to "1e+16". 1e-5 stays decimal,
// 1.5e-7 uses an exponent and -0.0 keeps its sign. Quote, backslash, newline and control
// characters are escaped while non-ASCII text stays raw, and NaN becomes null.
TEST(JsonText, CompactTextHasNoSpaceSortedKeysAndOurFloats) {
    struct Case {
        json value;
        std::string expected;
    };
    const Case cases[] = {
        {json::parse(R"({"b":1,"a":[1,"a"]})"), R"({"a":[1,"a"],"b":1})"},
        {json::parse("[1e15, 1e-5, 1.5e-7, 1e16, -0.0, 100.0]"), "[1000000000000000.0,0.00001,1.5e-7,1e+16,-0.0,100.0]"},
        {json::parse(R"(["q\"b\\s\n\u0001é"])"), R"(["q\"b\\s\n\u0001é"])"},
        {json::parse("[null,true,false,-3,18446744073709551615,{}]"), "[null,true,false,-3,18446744073709551615,{}]"},
        {json(std::numeric_limits<double>::quiet_NaN()), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_compact_text(c.value), c.expected) << c.expected;
}

// Walks a pointer to the innermost back element to nest 20000 arrays inside one outer array. That
// makes 20001 arrays, each adding one "[" and one "]", so the expected length is 40002 characters.
TEST(JsonText, CompactTextOfDeepValueDoesNotRecurse) {
    json v = json::array();
    json* cur = &v;
    for (int i = 0; i < 20000; ++i) {
        cur->push_back(json::array());
        cur = &cur->back();
    }
    const std::string text = json_compact_text(v);
    EXPECT_EQ(text.size(), 2u * 20001u);
    EXPECT_EQ(text.substr(0, 3), "[[[");
}

// A string id is returned without quotes, and null gives an empty string. Any other value falls
// back to the compact form, so 1.0 keeps its ".0", true prints as "true" and an object comes back
// with sorted keys.
TEST(JsonText, ValueTextOfIdsSentAsStringsOrNumbers) {
    const std::pair<json, std::string> cases[] = {
        {json(nullptr), ""},       {json("A-1"), "A-1"},     {json(""), ""},
        {json(1234), "1234"},      {json(12.5), "12.5"},     {json(1.0), "1.0"},
        {json(true), "true"},      {json::parse(R"({"b":1,"a":2})"), R"({"a":2,"b":1})"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(json_value_text(value), expected) << expected;
}

// Each description names the JSON kind, and scalars are shown in backticks. 9223372036854775808 is
// one past the largest signed 64-bit value and is still described as an integer. 1e20 is a
// floating point value written "1e+20", and a string is shown JSON-escaped inside double quotes.
TEST(JsonText, DescriptionsOfOffendingValues) {
    struct Case {
        json value;
        std::string expected;
    };
    const Case cases[] = {
        {json(nullptr), "null"},
        {json(false), "boolean `false`"},
        {json::parse("7"), "integer `7`"},
        {json::parse("-7"), "integer `-7`"},
        {json::parse("9223372036854775808"), "integer `9223372036854775808`"},
        {json::parse("1.0"), "floating point `1.0`"},
        {json::parse("1e20"), "floating point `1e+20`"},
        {json("a\"b\n"), "string \"a\\\"b\\n\""},
        {json::array(), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.expected) << c.expected;
}

}  // namespace
}  // namespace velquor
