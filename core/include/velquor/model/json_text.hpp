#pragma once
// JSON written as text: the compact form of generic values and the short
// descriptions of values that the reading errors quote.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velquor/model/json_reader.hpp"

namespace velquor {

// The text in double quotes with JSON escapes ("a\"b" -> "\"a\\\"b\"").
std::string json_quoted(std::string_view text);
void append_json_quoted(std::string& out, std::string_view text);

// Compact JSON: no white space, object keys ascending, doubles through
// json_float_text (nlohmann's dump() prints 1e+15 and 1e-05 its own way).
std::string json_compact_text(const nlohmann::json& value);

// A generic value as text, for ids the servers send as strings or numbers:
// null -> "", a string its own text, anything else its compact JSON text.
std::string json_value_text(const nlohmann::json& value);

// A number as string_or_number writes it: digits for whole numbers, the
// json_float_text form for doubles.
std::string json_number_text(const JsonNumber& n);

// The offending value in a reading error: "null", "boolean `true`",
// "integer `-7`", "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
std::string describe_json_number(const JsonNumber& n);

// "invalid type: {}, expected {}" and "invalid value: {}, expected {}".
std::string invalid_type_message(std::string_view unexpected, std::string_view expecting);
std::string invalid_value_message(std::string_view unexpected, std::string_view expecting);

}  // namespace velquor
