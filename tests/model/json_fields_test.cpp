// Every field kind, in both reading modes, through one small record that has
// one field of each kind (and a second record with a required field).

#include "velquor/model/json_fields.hpp"

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "velquor/model/json_read.hpp"
#include "velquor/number_text.hpp"

namespace velquor {
namespace {

// Each member is optional, so a case can parse a one-key object and read back only that member;
// members whose keys are absent stay empty. An empty member shows as "-", which keeps it apart
// from an empty string (shown as nothing).
struct Probe {
    OptText text;
    OptText lenient;
    OptI64 integer;
    OptI32 int32;
    OptF64 number;
    OptF64 lenient_number;
    OptBool flag;
    OptJson raw;
    std::optional<std::vector<PositionKey>> records;
    std::optional<std::vector<std::string>> texts;
    std::optional<TextMap> map;
    std::optional<PositionKey> record;
};

// Array input fills fields by position in this table, so the order here is the order the array
// form uses. For ["t", 5, 6, 7, 8.5, "x", true], element 5 goes to lenient, 8.5 goes to number and
// true goes to flag.
constexpr json_fields::FieldDesc kProbeFields[] = {
    json_fields::field<json_kind::Text, &Probe::text>("text"),
    json_fields::field<json_kind::LenientText, &Probe::lenient>("lenient"),
    json_fields::field<json_kind::Integer, &Probe::integer>("integer"),
    json_fields::field<json_kind::Int32, &Probe::int32>("int32"),
    json_fields::field<json_kind::Number, &Probe::number>("number"),
    json_fields::field<json_kind::LenientNumber, &Probe::lenient_number>("lenient_number"),
    json_fields::field<json_kind::Flag, &Probe::flag>("flag"),
    json_fields::field<json_kind::RawJson, &Probe::raw>("raw"),
    json_fields::field<json_kind::ListOf<PositionKey>, &Probe::records>("records"),
    json_fields::field<json_kind::ListOfText, &Probe::texts>("texts"),
    json_fields::field<json_kind::MapOfText, &Probe::map>("map"),
    json_fields::field<json_kind::Record<PositionKey>, &Probe::record>("record"),
};

// The overload on a Probe pointer is how the readers find Probe's table. The name given here is
// the one that errors cite, as "struct Needy" appears in the length errors further down. The
// static constexpr object keeps the returned reference valid.
const json_fields::RecordDesc& json_record_desc(const Probe*) {
    static constexpr json_fields::RecordDesc d{"struct Probe", kProbeFields};
    return d;
}

// Needy's id is a plain string, not an optional, so a read that leaves it unset must fail. Its two
// fields make the array form expect exactly 2 elements.
struct Needy {
    std::string id;
    OptText name;
};

// Required<Text> reports an absent key as "missing field `id`". It reports null as a type error,
// not as empty.
constexpr json_fields::FieldDesc kNeedyFields[] = {
    json_fields::field<json_kind::Required<json_kind::Text>, &Needy::id>("id"),
    json_fields::field<json_kind::Text, &Needy::name>("name"),
};

const json_fields::RecordDesc& json_record_desc(const Needy*) {
    static constexpr json_fields::RecordDesc d{"struct Needy", kNeedyFields};
    return d;
}

// The show overloads give the exact text that the expected column compares against. Each returns
// "-" for an empty optional.
std::string show(const OptText& v) { return v ? *v : "-"; }
std::string show(const OptI64& v) { return v ? std::to_string(*v) : "-"; }
std::string show(const OptI32& v) { return v ? std::to_string(*v) : "-"; }
// Doubles print as JSON writes them: whole values keep ".0", so 10 becomes "10.0", and
// 18446744073709551615 becomes "1.8446744073709552e+19".
std::string show(const OptF64& v) { return v ? json_float_text(*v) : "-"; }
std::string show(const OptBool& v) { return v ? (*v ? "true" : "false") : "-"; }
// Raw JSON is written back compactly, so the input {"x":1.50} shows as {"x":1.5}.
std::string show(const OptJson& v) { return v ? json_compact_text(*v) : "-"; }
// A record shows as "(instrumentId,positionCode)", with "-" for a member left unset. For example,
// [7] shows as "(7,-)".
std::string show(const std::optional<PositionKey>& v) {
    return v ? fmt::format("({},{})", show(v->instrumentId), show(v->positionCode)) : "-";
}
// Each element is wrapped in an optional so the single-record overload formats it.
std::string show(const std::optional<std::vector<PositionKey>>& v) {
    if (!v) return "-";
    std::vector<std::string> parts;
    for (const auto& k : *v) parts.push_back(show(std::optional<PositionKey>(k)));
    return fmt::format("[{}]", fmt::join(parts, ","));
}
std::string show(const std::optional<std::vector<std::string>>& v) {
    return v ? fmt::format("[{}]", fmt::join(*v, ",")) : "-";
}
// The expected "{a=1,b=2}" for input b-then-a relies on TextMap iterating in key order. The
// doubled braces in the format string are literal braces.
std::string show(const std::optional<TextMap>& v) {
    if (!v) return "-";
    std::vector<std::string> parts;
    for (const auto& [k, x] : *v) parts.push_back(k + "=" + x);
    return fmt::format("{{{}}}", fmt::join(parts, ","));
}

// An unknown key yields "?", so a mistyped case key fails its comparison instead of matching.
std::string show_field(const Probe& p, std::string_view key) {
    if (key == "text") return show(p.text);
    if (key == "lenient") return show(p.lenient);
    if (key == "integer") return show(p.integer);
    if (key == "int32") return show(p.int32);
    if (key == "number") return show(p.number);
    if (key == "lenient_number") return show(p.lenient_number);
    if (key == "flag") return show(p.flag);
    if (key == "raw") return show(p.raw);
    if (key == "records") return show(p.records);
    if (key == "texts") return show(p.texts);
    if (key == "map") return show(p.map);
    if (key == "record") return show(p.record);
    return "?";
}

// The field's value as show() writes it, or "error: <message>" (no position).
template <class Read>
std::string outcome(std::string_view key, Read read) {
    // The error's message is used, not display(), so both reading modes compare against one
    // expected string. In text mode, display() would add "at line L column C".
    auto p = read();
    if (!p) return "error: " + p.error().message;
    return show_field(*p, key);
}

// Each case names one Probe field and gives the JSON text placed under that key.
struct KindCase {
    std::string key;
    std::string value;     // JSON text of the field's value
    std::string expected;  // show() of the field, or "error: <message>"
};

// Three groups of cases need reading closely. Lenient text turns any non-null value into its
// compact JSON text, so 1e16 becomes "1e+16". For integer, 2^63 still parses as a whole number and
// fails as "invalid value", but 2^64 only parses as a float and fails as "invalid type". Lenient
// number yields empty, not an error, for strings, objects and booleans.
const KindCase kKindCases[] = {
    // text
    {"text", R"("abc")", "abc"},
    {"text", R"("")", ""},
    {"text", "null", "-"},
    {"text", "7", "error: invalid type: integer `7`, expected a string"},
    {"text", "[]", "error: invalid type: sequence, expected a string"},
    {"text", "{}", "error: invalid type: map, expected a string"},
    // lenient text
    {"lenient", "42", "42"},
    {"lenient", "-42", "-42"},
    {"lenient", "1.0", "1.0"},
    {"lenient", "1e16", "1e+16"},
    {"lenient", "true", "true"},
    {"lenient", R"("a b")", "a b"},
    {"lenient", R"([1,"a"])", R"([1,"a"])"},
    {"lenient", R"({ "b": 2.50, "a": [] })", R"({"a":[],"b":2.5})"},
    {"lenient", "null", "-"},
    // integer
    {"integer", "9223372036854775807", "9223372036854775807"},
    {"integer", "-9223372036854775808", "-9223372036854775808"},
    {"integer", "9223372036854775808", "error: invalid value: integer `9223372036854775808`, expected i64"},
    {"integer", "18446744073709551616", "error: invalid type: floating point `1.8446744073709552e+19`, expected i64"},
    {"integer", "1.0", "error: invalid type: floating point `1.0`, expected i64"},
    {"integer", R"("1")", "error: invalid type: string \"1\", expected i64"},
    {"integer", "null", "-"},
    // int32
    {"int32", "-2147483648", "-2147483648"},
    {"int32", "2147483647", "2147483647"},
    {"int32", "2147483648", "error: invalid value: integer `2147483648`, expected i32"},
    {"int32", "-2147483649", "error: invalid value: integer `-2147483649`, expected i32"},
    {"int32", "2.5", "error: invalid type: floating point `2.5`, expected i32"},
    {"int32", "false", "error: invalid type: boolean `false`, expected i32"},
    // number
    {"number", "10", "10.0"},
    {"number", "-0.5", "-0.5"},
    {"number", "18446744073709551615", "1.8446744073709552e+19"},
    {"number", R"("10")", "error: invalid type: string \"10\", expected f64"},
    {"number", "null", "-"},
    // lenient number
    {"lenient_number", "10", "10.0"},
    {"lenient_number", R"("10")", "-"},
    {"lenient_number", R"("NaN")", "-"},
    {"lenient_number", R"({"a":[1]})", "-"},
    {"lenient_number", "true", "-"},
    // flag
    {"flag", "true", "true"},
    {"flag", "false", "false"},
    {"flag", "1", "error: invalid type: integer `1`, expected a boolean"},
    {"flag", R"("true")", "error: invalid type: string \"true\", expected a boolean"},
    // raw JSON
    {"raw", R"({"AAPL":{"x":1.50}})", R"({"AAPL":{"x":1.5}})"},
    {"raw", "-3", "-3"},
    {"raw", "null", "-"},
    // list of records
    {"records", "[]", "[]"},
    {"records", R"([{"instrumentId":5},["X","c"]])", "[(5,-),(X,c)]"},
    {"records", "[null]", "error: invalid type: null, expected struct PositionKey"},
    {"records", "{}", "error: invalid type: map, expected a sequence"},
    {"records", R"([{"positionCode":1}])", "error: invalid type: integer `1`, expected a string"},
    // list of texts
    {"texts", R"(["a","b"])", "[a,b]"},
    {"texts", R"(["a",null])", "error: invalid type: null, expected a string"},
    {"texts", R"("a")", "error: invalid type: string \"a\", expected a sequence"},
    // map from text to text
    {"map", R"({"b":"2","a":"1"})", "{a=1,b=2}"},
    {"map", "{}", "{}"},
    {"map", R"({"a":5})", "error: invalid type: integer `5`, expected a string"},
    {"map", R"(["a"])", "error: invalid type: sequence, expected a map"},
    // optional record
    {"record", R"({"positionCode":"c"})", "(-,c)"},
    {"record", R"([7])", "(7,-)"},
    {"record", "null", "-"},
    {"record", "3", "error: invalid type: integer `3`, expected struct PositionKey"},
};

// The format string builds a one-key object: key "int32" with value "2.5" gives {"int32": 2.5}.
// The same text goes through the parsed-value reader and the text reader, and both must give the
// expected result.
TEST(JsonFields, EveryKindReadsTheSameInBothModes) {
    for (const auto& c : kKindCases) {
        const std::string text = fmt::format(R"({{"{}": {}}})", c.key, c.value);
        SCOPED_TRACE(text);
        const auto parsed = nlohmann::json::parse(text);
        EXPECT_EQ(outcome(c.key, [&] { return record_from_value<Probe>(parsed); }), c.expected) << "parsed value";
        EXPECT_EQ(outcome(c.key, [&] { return record_from_text<Probe>(text); }), c.expected) << "text";
    }
}

// The seven elements fill the first seven fields, and raw, records, texts, map and record stay
// empty. "x" in the lenient_number slot gives empty rather than failing the whole read.
TEST(JsonFields, ArrayFormFillsFieldsInDeclarationOrder) {
    const std::string text = R"(["t", 5, 6, 7, 8.5, "x", true])";
    for (int mode = 0; mode < 2; ++mode) {
        auto p = mode == 0 ? record_from_value<Probe>(nlohmann::json::parse(text)) : record_from_text<Probe>(text);
        ASSERT_TRUE(p) << p.error().display();
        EXPECT_EQ(p->text, "t");
        EXPECT_EQ(p->lenient, "5");
        EXPECT_EQ(p->integer, 6);
        EXPECT_EQ(p->int32, 7);
        EXPECT_EQ(p->number, 8.5);
        EXPECT_EQ(p->lenient_number, std::nullopt);
        EXPECT_EQ(p->flag, true);
        EXPECT_FALSE(p->raw);
        EXPECT_FALSE(p->record);
    }
}

// from_value and from_text differ only in the position that the text reader appends. The one
// exception is an extra element: the value reader reports a length of 3, while the text reader
// stops at the third element as trailing characters. The empty array fails because it is shorter
// than Needy's 2 fields.
TEST(JsonFields, RequiredFieldMustOccurAndNotBeNull) {
    struct Case {
        std::string text;
        std::string from_value;
        std::string from_text;
    };
    const Case cases[] = {
        {R"({"id":"a"})", "a", "a"},
        {R"(["a","n"])", "a", "a"},
        {R"({"name":"n"})", "missing field `id`", "missing field `id` at line 1 column 12"},
        {R"({"id":null})", "invalid type: null, expected a string", "invalid type: null, expected a string at line 1 column 10"},
        {"[]", "invalid length 0, expected struct Needy with 2 elements",
         "invalid length 0, expected struct Needy with 2 elements at line 1 column 2"},
        {R"(["a","n","x"])", "invalid length 3, expected fewer elements in array", "trailing characters at line 1 column 10"},
    };
    for (const auto& c : cases) {
        auto v = record_from_value<Needy>(nlohmann::json::parse(c.text));
        // display() is compared here, unlike outcome(), so the text reader's "at line L column C"
        // is part of what is checked.
        EXPECT_EQ(v ? v->id : v.error().display(), c.from_value) << c.text;
        auto t = record_from_text<Needy>(c.text);
        EXPECT_EQ(t ? t->id : t.error().display(), c.from_text) << c.text;
    }
}

// reserve_count caps a list's up-front reservation at 2^20 bytes' worth of elements. A request of
// 3 stays 3, while 2^40 becomes (2^20)/sizeof(Order). PositionKey has no required field, so each
// empty array reads as a record with nothing set, and three of them make a list of 3.
TEST(JsonFields, ListReservationIsCapped) {
    EXPECT_EQ(json_fields::reserve_count<Order>(3), 3u);
    EXPECT_EQ(json_fields::reserve_count<Order>(std::size_t{1} << 40), (std::size_t{1} << 20) / sizeof(Order));
    auto list = list_from_value<PositionKey>(nlohmann::json::parse("[[],[],[]]"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 3u);
}

}  // namespace
}  // namespace velquor
