#pragma once
// A small pull reader over one JSON text. nlohmann's parser gives us values,
// but not what the REST answers need: keys in text order (to catch a repeated
// key), the line and column of a failure, and a record read without building
// a value tree first. Errors come back as values; the reader never throws.
//
// Positions follow one rule: a failure about something already read points at
// its last byte, a failure about the next byte points at that byte. Lines and
// columns count from 1, columns in bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velquor/broker_error.hpp"

namespace velquor {

// A JSON number in the three forms the generic values keep apart.
struct JsonNumber {
    enum class Form { Unsigned, Signed, Float };
    Form form = Form::Unsigned;
    std::uint64_t u = 0;  // Unsigned
    std::int64_t i = 0;   // Signed (negative whole numbers)
    double d = 0.0;       // Float (fractions, exponents, whole numbers out of 64-bit range)
};

// The nearest double.
inline double json_number_to_double(const JsonNumber& n) {
    switch (n.form) {
        case JsonNumber::Form::Unsigned: return static_cast<double>(n.u);
        case JsonNumber::Form::Signed: return static_cast<double>(n.i);
        case JsonNumber::Form::Float: break;
    }
    return n.d;
}

class JsonReader {
public:
    // The text must outlive the reader.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Nesting deeper than this fails with "recursion limit exceeded".
    static constexpr int kMaxDepth = 128;

    // Skips white space; the next byte, or -1 at the end of the text.
    int peek();
    // Only white space left? Otherwise "trailing characters".
    JsonResult<void> finish();

    // Consumes a literal null when one comes next (true); otherwise consumes
    // nothing but white space (false).
    JsonResult<bool> try_null();
    // The next value must be of the kind; the caller has peeked at its first byte.
    JsonResult<bool> read_bool();
    JsonResult<JsonNumber> read_number();
    // The view stays valid until the next call on this reader.
    JsonResult<std::string_view> read_string();

    // Arrays: begin_array consumes "[", then next_element answers whether an
    // element follows (consuming the comma) or consumes the "]".
    JsonResult<void> begin_array();
    JsonResult<bool> next_element(bool& first);
    // Closes an array whose elements the caller wanted no more of: "]" ends
    // it, another element fails with "trailing characters" at that element.
    JsonResult<void> end_array_here();

    // Objects: begin_object consumes "{", next_key reads the next key (the
    // view lives until the next call) or consumes the "}"; expect_colon
    // consumes the ":" before the value.
    JsonResult<void> begin_object();
    JsonResult<bool> next_key(bool& first, std::string_view& key);
    JsonResult<void> expect_colon();

    // Reads past the next value, checking that it is well-formed.
    JsonResult<void> skip_value();
    // Reads the next value as a generic value (repeated keys keep the last value).
    JsonResult<nlohmann::json> read_value();

    // The failure for a next value of the wrong kind: reads the value (a
    // scalar whole, a container only its first byte) and answers
    // "invalid type: <value>, expected <expecting>", or the text's own error
    // when the value is malformed.
    JsonError invalid_type(std::string_view expecting);

    // A failure positioned at the last byte read, or at the next byte.
    JsonError error_here(std::string message) const;
    JsonError error_at_next(std::string message) const;

    std::size_t offset() const { return pos_; }

private:
    JsonError error_at(std::size_t end, std::string message) const;
    JsonResult<void> expect_literal(std::string_view rest);  // after its first byte
    JsonResult<void> enter();
    JsonResult<void> read_escape(std::string& out);
    JsonResult<std::string_view> describe_next();  // into scratch_

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::string scratch_;
};

}  // namespace velquor
