#pragma once
// Framing and fields of the TWS socket API: each message is a 4-byte
// big-endian length and a payload of NUL-terminated text fields.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velquor::tws {

// Larger messages are refused: nothing TWS sends comes near it, and the cap
// keeps a broken peer from making us allocate without bound.
inline constexpr std::size_t kMaxMessageLength = 0xFFFFFF;

inline constexpr double kUnsetDouble = 1.7976931348623157E308;
inline constexpr std::int32_t kUnsetInteger = 2147483647;

// Prepends the length to a payload.
std::string frame(std::string_view payload);

// Reads the length at the head of `bytes`: the payload length once 4 bytes are
// there, nothing before; -1 when it exceeds kMaxMessageLength.
std::optional<std::int64_t> frame_length(std::string_view bytes);

// Builds a payload field by field.
class FieldWriter {
public:
    FieldWriter& text(std::string_view s);
    FieldWriter& integer(std::int64_t v);
    FieldWriter& boolean(bool v) { return text(v ? "1" : "0"); }
    // Shortest text that reads back to the same value. Finite values only:
    // the encoders check before they write.
    FieldWriter& number(double v);
    // Empty field for an absent value.
    FieldWriter& optional_number(std::optional<double> v);

    const std::string& payload() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads a payload field by field. A field that is missing or does not parse
// marks the reader failed; every read after that gives the empty/zero value,
// so a decoder reads straight through and checks ok() once at the end.
// Every field is valid UTF-8: a payload that is not is read with each invalid
// sequence replaced by U+FFFD (a NUL is valid, so the fields stay as sent).
class FieldReader {
public:
    explicit FieldReader(std::string_view payload);

    bool ok() const { return ok_; }
    bool at_end() const { return pos_ >= payload_.size(); }
    // The reason of the first failure.
    const std::string& failure() const { return failure_; }
    void fail(std::string reason);

    std::string_view view();
    std::string text() { return std::string(view()); }
    void skip(int count = 1);
    // Integers: optional '-' and digits, nothing else; the empty field reads 0.
    std::int32_t int32();
    std::int64_t int64();
    // The unset integer and the empty field read as absent.
    std::optional<std::int32_t> optional_int32();
    // Decimal numbers, also "Infinity" and "NaN"; the empty field and the unset
    // value read 0.
    double number();
    // The empty field and the unset value read as absent.
    std::optional<double> optional_number();
    // A nonzero integer reads true; the empty field false.
    bool boolean();

private:
    std::optional<std::string_view> next();

    std::shared_ptr<const std::string> repaired_;  // the payload made valid, when it was not
    std::string_view payload_;
    std::size_t pos_ = 0;
    bool ok_ = true;
    std::string failure_;
};

// Newer servers send non-ASCII characters as "\uXXXX" escapes (UTF-16 code
// units). Turns each escape into UTF-8: a surrogate pair into its one
// character; a lone surrogate or U+0000 into U+FFFD, so no NUL reaches a text.
// A backslash that starts no complete escape stays as it is.
std::string decode_unicode_escapes(std::string_view text);

// Strict parsers shared by the reader; exposed for the tests.
std::optional<std::int64_t> parse_integer(std::string_view s);
std::optional<double> parse_number(std::string_view s);

}  // namespace velquor::tws
