/*
 * Tests JsonReader, the pull parser that reads JSON text without nlohmann: whole-value reading and
 * skipping, exact error messages with line and column, number forms, the nesting limit, pulling
 * keys in order, and how invalid_type describes the value it finds. read_whole and skip_whole
 * drive a reader as callers do, reading one value and then calling finish to reject anything but
 * trailing whitespace. Because the expected strings fix wording and positions, these cases also
 * define the reader's error format.
 */
#include "velquor/model/json_reader.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velquor/model/json_text.hpp"

namespace velquor {
namespace {

// Reads one whole value and answers its compact text, or the error's display text.
std::string read_whole(std::string_view text) {
    JsonReader r(text);
    auto v = r.read_value();
    if (!v) return "error: " + v.error().display();
    // finish is what turns trailing text such as "1 2" into an error; read_value alone stops after
    // the first value.
    if (auto end = r.finish(); !end) return "error: " + end.error().display();
    return json_compact_text(*v);
}

std::string skip_whole(std::string_view text) {
    JsonReader r(text);
    // skip_value walks the value without building it, so the result can only be "ok" or an error.
    if (auto s = r.skip_value(); !s) return "error: " + s.error().display();
    if (auto end = r.finish(); !end) return "error: " + end.error().display();
    return "ok";
}

struct SyntaxCase {
    std::string text;
    std::string expected;  // compact text, or "error: ..." with the position
};

TEST(JsonReader, MalformedTextFailsWithMessageAndPosition) {
    const SyntaxCase cases[] = {
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"   ", "error: EOF while parsing a value at line 1 column 3"},
        {"x", "error: expected value at line 1 column 1"},
        {"[1,]", "error: trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
        {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "error: key must be a string at line 1 column 2"},
        {"[1,\n 2\n", "error: EOF while parsing a list at line 3 column 0"},
        {"[1,\n", "error: EOF while parsing a value at line 2 column 0"},
        {"{\"a\":", "error: EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
        {"\"abc", "error: EOF while parsing a string at line 1 column 4"},
        {"nul", "error: EOF while parsing a value at line 1 column 3"},
        {"nulx", "error: expected ident at line 1 column 4"},
        {"tru", "error: EOF while parsing a value at line 1 column 3"},
        {"01", "error: invalid number at line 1 column 2"},
        {"-", "error: EOF while parsing a value at line 1 column 1"},
        {"-a", "error: invalid number at line 1 column 2"},
        {"1.", "error: EOF while parsing a value at line 1 column 2"},
        {"1.e5", "error: invalid number at line 1 column 3"},
        {"1e", "error: EOF while parsing a value at line 1 column 2"},
        {"1e400", "error: number out of range at line 1 column 5"},
        {"\"a\\x\"", "error: invalid escape at line 1 column 4"},
        {"\"\\ud800\"", "error: unexpected end of hex escape at line 1 column 7"},
        {"\"\\udc00\"", "error: lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "error: invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "error: invalid unicode code point at line 1 column 2"},  // encoded surrogate
        {"\"\xc0\xaf\"", "error: invalid unicode code point at line 1 column 2"},      // overlong
        {"1 2", "error: trailing characters at line 1 column 3"},
        {"{}\n x", "error: trailing characters at line 2 column 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_whole(c.text), c.expected) << c.text;
        // Skipping checks the same grammar.
        const std::string skipped = skip_whole(c.text);
        // Skipping must fail with the very same message and position, and succeeds as plain "ok"
        // where reading yields a value.
        EXPECT_EQ(skipped, c.expected.rfind("error", 0) == 0 ? c.expected : "ok") << c.text;
    }
}

TEST(JsonReader, ValuesMatchNlohmannParsing) {
    // The text reader and nlohmann must give the same generic value, number
    // forms included, so that both reading modes agree.
    const char* texts[] = {
        "null", "true", "false", "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "1.0", "1.5e-7", "1E2", "-1.25", "1e-400", "5e-324",
        "\"a\\\"b\\\\c\\/\\b\\f\\n\\r\\t\"", "\"\\u00e9\\ud83d\\ude00\"", "\"\xc3\xa9\xf0\x9f\x98\x80\"",
        "[]", "{}", "[1,[2,[3]]]", " { \"b\" : [ true , null ] , \"a\" : { } } ",
        "{\"k\":1,\"k\":2}",  // a repeated key keeps its last value
    };
    for (const char* t : texts) {
        JsonReader r(t);
        auto v = r.read_value();
        ASSERT_TRUE(v) << t << ": " << v.error().display();
        EXPECT_TRUE(r.finish()) << t;
        const auto expected = nlohmann::json::parse(t);
        EXPECT_EQ(*v, expected) << t;
        // The type is compared as well as the value, so a reader that turned 7 into a float, or an
        // unsigned into a signed integer, would fail here even where the values compare equal.
        EXPECT_EQ(v->type(), expected.type()) << t;
    }
}

TEST(JsonReader, NumberForms) {
    struct Case {
        const char* text;
        JsonNumber::Form form;
        std::string shown;  // as string_or_number writes it
    };
    // Non-negative integers read as Unsigned and negative ones, including -0, as Signed; an
    // integer beyond either range becomes Float, and -1e-400 underflows to -0.0.
    const Case cases[] = {
        {"0", JsonNumber::Form::Unsigned, "0"},
        {"18446744073709551615", JsonNumber::Form::Unsigned, "18446744073709551615"},
        {"18446744073709551616", JsonNumber::Form::Float, "1.8446744073709552e+19"},
        {"-1", JsonNumber::Form::Signed, "-1"},
        {"-0", JsonNumber::Form::Signed, "0"},
        {"-9223372036854775808", JsonNumber::Form::Signed, "-9223372036854775808"},
        {"-9223372036854775809", JsonNumber::Form::Float, "-9.223372036854776e+18"},
        {"1.0", JsonNumber::Form::Float, "1.0"},
        {"2.50", JsonNumber::Form::Float, "2.5"},
        {"1e16", JsonNumber::Form::Float, "1e+16"},
        {"-1e-400", JsonNumber::Form::Float, "-0.0"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        auto n = r.read_number();
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(n->form, c.form) << c.text;
        EXPECT_EQ(json_number_text(*n), c.shown) << c.text;
    }
}

TEST(JsonReader, DeepNestingIsRefusedNotOverflowed) {
    // Exactly kMaxDepth nested arrays must still parse.
    const std::string ok = std::string(JsonReader::kMaxDepth, '[') + std::string(JsonReader::kMaxDepth, ']');
    EXPECT_EQ(read_whole(ok).rfind("[[[", 0), 0u);
    const std::string deep(100000, '[');
    // 100000 open brackets must be refused with an error, not read until the stack runs out;
    // column 129 is the first bracket past the limit, so it has to move if kMaxDepth changes.
    EXPECT_THAT(read_whole(deep), ::testing::HasSubstr("recursion limit exceeded at line 1 column 129"));
    EXPECT_THAT(skip_whole(deep), ::testing::HasSubstr("recursion limit exceeded"));
}

TEST(JsonReader, KeysAndElementsArePulledInTextOrder) {
    JsonReader r(R"({"b":1,"a":[true,"x"]})");
    ASSERT_TRUE(r.begin_object());
    bool first = true;
    std::string_view key;
    std::vector<std::string> keys;
    for (;;) {
        // next_key answers whether another key follows and points key at it; the caller must
        // consume the colon and the value before the next call.
        auto more = r.next_key(first, key);
        ASSERT_TRUE(more);
        if (!*more) break;
        keys.emplace_back(key);
        ASSERT_TRUE(r.expect_colon());
        ASSERT_TRUE(r.skip_value());
    }
    // Keys come out in text order, not sorted as nlohmann would store them.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(r.finish());
}

TEST(JsonReader, InvalidTypeDescribesTheOffendingValue) {
    struct Case {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"null", "invalid type: null, expected X at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected X at line 1 column 4"},
        {" -7", "invalid type: integer `-7`, expected X at line 1 column 3"},
        {"1.0", "invalid type: floating point `1.0`, expected X at line 1 column 3"},
        {"\"a\\nb\"", "invalid type: string \"a\\nb\", expected X at line 1 column 6"},
        {" [1]", "invalid type: sequence, expected X at line 1 column 1"},
        {"{}", "invalid type: map, expected X at line 1 column 0"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"?", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        // invalid_type reads the value at the reader's position to name it, so a syntax error met
        // along the way is returned in place of the type error.
        EXPECT_EQ(r.invalid_type("X").display(), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace velquor
