/*
 * Implements a hand-written JSON pull parser over a string_view. Callers either drive it token by
 * token with peek, the read_* calls and the begin/next/end calls for arrays and objects, or take a
 * whole subtree as an nlohmann value through read_value. pos_ only moves forward, and peek skips
 * whitespace lazily. Strings come back as views into the input when they hold no escapes, or as
 * views into the shared scratch_ buffer when escapes were decoded, so such a view lasts only until
 * the next call that writes scratch_. depth_ counts open containers and is capped at kMaxDepth.
 * Each error carries a message plus a line and column found by rescanning the text.
 */
#include "velquor/model/json_reader.hpp"

#include <charconv>
#include <limits>

#include "velquor/model/json_text.hpp"
#include "velquor/number_text.hpp"
#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// Only the four JSON whitespace characters count. A form feed, for instance, is not skipped, so
// peek returns it and the caller reports an error.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex character so that hex4 can reject it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Advances pos_ past whitespace but not past the returned character. The byte is widened through
// unsigned char so that bytes at 0x80 and above stay positive and never collide with the -1 end
// marker.
int JsonReader::peek() {
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

JsonError JsonReader::error_at(std::size_t end, std::string message) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < end && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return JsonError{std::move(message), line, column};
}

JsonError JsonReader::error_here(std::string message) const { return error_at(pos_, std::move(message)); }

// Points one past pos_, so the column is the 1-based column of the next character. At end of input
// it clamps to the text size.
JsonError JsonReader::error_at_next(std::string message) const {
    return error_at(pos_ < text_.size() ? pos_ + 1 : text_.size(), std::move(message));
}

// Call after the top-level value. Any non-whitespace that is left over is an error.
JsonResult<void> JsonReader::finish() {
    if (peek() != -1) return unexpected(error_at_next("trailing characters"));
    return {};
}

// The caller has already consumed the literal's first letter. A mismatched character is consumed
// before error_here runs, so the error points just after it.
JsonResult<void> JsonReader::expect_literal(std::string_view rest) {
    for (char want : rest) {
        if (pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a value"));
        if (text_[pos_++] != want) return unexpected(error_here("expected ident"));
    }
    return {};
}

// Returns false without consuming anything except whitespace when the next character is not 'n'.
// An 'n' that is not followed by "ull" is an error, not false.
JsonResult<bool> JsonReader::try_null() {
    if (peek() != 'n') return false;
    ++pos_;
    if (auto r = expect_literal("ull"); !r) return unexpected(std::move(r).error());
    return true;
}

JsonResult<bool> JsonReader::read_bool() {
    const int c = peek();
    if (c == 't' || c == 'f') {
        ++pos_;
        if (auto r = expect_literal(c == 't' ? "rue" : "alse"); !r) return unexpected(std::move(r).error());
        return c == 't';
    }
    return unexpected(error_at_next(c == -1 ? "EOF while parsing a value" : "expected value"));
}

// Accepts an optional minus, then either a lone 0 or a digit run that starts with 1-9, then an
// optional fraction and an optional exponent. "+1", "01", "1." and "-" are all rejected.
JsonResult<JsonNumber> JsonReader::read_number() {
    const int first = peek();
    if (first == -1) return unexpected(error_at_next("EOF while parsing a value"));
    const std::size_t start = pos_;
    const bool negative = first == '-';
    if (negative) ++pos_;
    // Returns '\0' past the end of the text, so the digit tests simply fail there without separate
    // bounds checks.
    auto at = [&](std::size_t i) { return i < text_.size() ? text_[i] : '\0'; };

    if (!is_digit(at(pos_))) {
        // A bare "-" at the end of input is an EOF error, "-x" is an invalid number, and any other
        // non-digit start is "expected value".
        if (negative && pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a value"));
        return unexpected(error_at_next(negative ? "invalid number" : "expected value"));
    }
    bool overflow = false;
    std::uint64_t magnitude = 0;
    // A leading zero must stand alone: "0" and "0.5" are accepted, but "012" is an invalid number.
    if (at(pos_) == '0') {
        ++pos_;
        if (is_digit(at(pos_))) return unexpected(error_at_next("invalid number"));
    } else {
        while (is_digit(at(pos_))) {
            const auto digit = static_cast<std::uint64_t>(at(pos_) - '0');
            // magnitude*10+digit fits in uint64 exactly when magnitude <= (max-digit)/10. For
            // 18446744073709551615 the last step passes, but ending in 6 instead overflows. After
            // an overflow the remaining digits are still consumed, and the token is read as a
            // double.
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            else magnitude = magnitude * 10 + digit;
            ++pos_;
        }
    }
    bool is_float = false;
    // A fraction needs at least one digit after the point.
    if (at(pos_) == '.') {
        is_float = true;
        ++pos_;
        if (!is_digit(at(pos_))) {
            if (pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a value"));
            return unexpected(error_at_next("invalid number"));
        }
        while (is_digit(at(pos_))) ++pos_;
    }
    // An exponent takes an optional sign and then at least one digit: "1e" is an EOF error and
    // "1e+x" is an invalid number.
    if (at(pos_) == 'e' || at(pos_) == 'E') {
        is_float = true;
        ++pos_;
        if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
        if (!is_digit(at(pos_))) {
            if (pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a value"));
            return unexpected(error_at_next("invalid number"));
        }
        while (is_digit(at(pos_))) ++pos_;
    }

    JsonNumber n;
    if (!is_float && !overflow) {
        // 2^63 is the magnitude of INT64_MIN. Non-negative integers are always Unsigned, even
        // small ones. "-9223372036854775808" becomes Signed, while "-9223372036854775809" falls
        // through to a double. "-0" has magnitude 0 and becomes Signed 0.
        constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
        if (!negative) {
            n.form = JsonNumber::Form::Unsigned;
            n.u = magnitude;
            return n;
        }
        if (magnitude <= kMinMagnitude) {
            n.form = JsonNumber::Form::Signed;
            n.i = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);  // modular, then exact
            return n;
        }
    }
    // Fractions, exponents and whole numbers beyond 64 bits become doubles,
    // as in nlohmann's values, so both reading modes agree.
    const std::string_view token = text_.substr(start, pos_ - start);
    // from_chars parses the whole token, including its minus sign.
    n.form = JsonNumber::Form::Float;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n.d);
    (void)end;  // the grammar above already checked the whole token
    // When decimal_exponent of the unsigned part is negative, the underflow yields a zero that
    // keeps the sign. Otherwise the value is too large, and the error is reported just after the
    // token.
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large has no JSON value.
        if (decimal_exponent(token.substr(negative ? 1 : 0)) < 0) {
            n.d = negative ? -0.0 : 0.0;
            return n;
        }
        return unexpected(error_here("number out of range"));
    }
    return n;
}

JsonResult<void> JsonReader::read_escape(std::string& out) {
    // pos_ is just after the backslash.
    if (pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a string"));
    const char c = text_[pos_++];
    switch (c) {
        case '"': out.push_back('"'); return {};
        case '\\': out.push_back('\\'); return {};
        case '/': out.push_back('/'); return {};
        case 'b': out.push_back('\b'); return {};
        case 'f': out.push_back('\f'); return {};
        case 'n': out.push_back('\n'); return {};
        case 'r': out.push_back('\r'); return {};
        case 't': out.push_back('\t'); return {};
        case 'u': break;
        default: return unexpected(error_here("invalid escape"));
    }
    // Consumes exactly four hex digits in either case, giving a value from 0 to 0xFFFF.
    auto hex4 = [&]() -> JsonResult<std::uint32_t> {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a string"));
            const int h = hex_value(text_[pos_++]);
            if (h < 0) return unexpected(error_here("invalid escape"));
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        return v;
    };
    auto first = hex4();
    if (!first) return unexpected(std::move(first).error());
    std::uint32_t cp = *first;
    // A low surrogate cannot come first.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return unexpected(error_here("lone leading surrogate in hex escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") return unexpected(error_here("unexpected end of hex escape"));
        pos_ += 2;
        auto second = hex4();
        if (!second) return unexpected(std::move(second).error());
        if (*second < 0xDC00 || *second > 0xDFFF) return unexpected(error_here("lone leading surrogate in hex escape"));
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
}

// When the string has no backslash, it returns a view straight into text_. At the first backslash,
// the text so far is copied into scratch_, and every later byte goes there too. A later
// read_string or describe_next overwrites scratch_, which invalidates that view.
JsonResult<std::string_view> JsonReader::read_string() {
    const int c = peek();
    if (c != '"') return unexpected(error_at_next(c == -1 ? "EOF while parsing a value" : "expected value"));
    ++pos_;
    const std::size_t start = pos_;
    bool escaped = false;
    for (;;) {
        if (pos_ >= text_.size()) return unexpected(error_here("EOF while parsing a string"));
        const auto b = static_cast<unsigned char>(text_[pos_]);
        if (b == '"') {
            ++pos_;
            // The length leaves out the closing quote that was just consumed.
            if (!escaped) return text_.substr(start, pos_ - 1 - start);
            return std::string_view(scratch_);
        }
        if (b == '\\') {
            if (!escaped) {
                scratch_.assign(text_.substr(start, pos_ - start));
                escaped = true;
            }
            ++pos_;
            if (auto r = read_escape(scratch_); !r) return unexpected(std::move(r).error());
            continue;
        }
        // Raw bytes below 0x20 are rejected. pos_ is advanced first so the column names the
        // offending byte.
        if (b < 0x20) {
            ++pos_;
            return unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        std::size_t len = 1;
        // Multi-byte sequences are checked by utf8_sequence_at and copied whole. A result of 0
        // means the sequence is invalid.
        if (b >= 0x80) {
            // Overlong forms, surrogates and code points past U+10FFFF are
            // refused, as nlohmann refuses them: a string we accept must
            // survive its dump().
            len = utf8_sequence_at(text_, pos_);
            if (len == 0) {
                ++pos_;
                return unexpected(error_here("invalid unicode code point"));
            }
        }
        if (escaped) scratch_.append(text_.substr(pos_, len));
        pos_ += len;
    }
}

// Up to kMaxDepth nested containers are allowed; opening one more fails.
JsonResult<void> JsonReader::enter() {
    if (++depth_ > kMaxDepth) return unexpected(error_here("recursion limit exceeded"));
    return {};
}

JsonResult<void> JsonReader::begin_array() {
    // After peek has skipped whitespace, the message tells end of input apart from a wrong
    // character.
    if (peek() != '[') return unexpected(error_at_next(pos_ >= text_.size() ? "EOF while parsing a value" : "expected value"));
    ++pos_;
    return enter();
}

// Usage: call begin_array, then call next_element with first set to true, repeating until it
// returns false. After each true, the caller must consume exactly one value. The closing bracket
// lowers depth_. "[1,]" gives "trailing comma" and "[1 2]" gives "expected `,` or `]`".
JsonResult<bool> JsonReader::next_element(bool& first) {
    int c = peek();
    if (c == -1) return unexpected(error_at_next("EOF while parsing a list"));
    if (c == ']') {
        ++pos_;
        --depth_;
        return false;
    }
    if (!first) {
        if (c != ',') return unexpected(error_at_next("expected `,` or `]`"));
        ++pos_;
        c = peek();
        if (c == ']') return unexpected(error_at_next("trailing comma"));
    }
    first = false;
    return true;
}

// For callers that expect no more elements: it succeeds only if ']' comes next. A ',' is reported
// as "trailing comma" when a ']' follows it, and as "trailing characters" otherwise.
JsonResult<void> JsonReader::end_array_here() {
    int c = peek();
    if (c == ']') {
        ++pos_;
        --depth_;
        return {};
    }
    if (c == -1) return unexpected(error_at_next("EOF while parsing a list"));
    if (c != ',') return unexpected(error_at_next("expected `,` or `]`"));
    ++pos_;
    c = peek();
    return unexpected(error_at_next(c == ']' ? "trailing comma" : "trailing characters"));
}

JsonResult<void> JsonReader::begin_object() {
    if (peek() != '{') return unexpected(error_at_next(pos_ >= text_.size() ? "EOF while parsing a value" : "expected value"));
    ++pos_;
    return enter();
}

// Works like next_element but also reads the key. The key view may point into scratch_ and lasts
// only until the next string read. After true, the caller must call expect_colon and then consume
// one value.
JsonResult<bool> JsonReader::next_key(bool& first, std::string_view& key) {
    int c = peek();
    if (c == -1) return unexpected(error_at_next("EOF while parsing an object"));
    if (c == '}') {
        ++pos_;
        --depth_;
        return false;
    }
    if (!first) {
        if (c != ',') return unexpected(error_at_next("expected `,` or `}`"));
        ++pos_;
        c = peek();
        if (c == '}') return unexpected(error_at_next("trailing comma"));
        // For example, input that ends right after "{\"a\":1," gets this EOF error rather than a
        // complaint about the key.
        if (c == -1) return unexpected(error_at_next("EOF while parsing a value"));
    }
    if (c != '"') return unexpected(error_at_next("key must be a string"));
    first = false;
    auto s = read_string();
    if (!s) return unexpected(std::move(s).error());
    key = *s;
    return true;
}

JsonResult<void> JsonReader::expect_colon() {
    const int c = peek();
    if (c == ':') {
        ++pos_;
        return {};
    }
    return unexpected(error_at_next(c == -1 ? "EOF while parsing an object" : "expected `:`"));
}

// Validates and consumes one value without building anything, using the same grammar as
// read_value, so skipping accepts exactly what reading accepts. Recursion is bounded by the depth
// check in begin_array and begin_object.
JsonResult<void> JsonReader::skip_value() {
    const int c = peek();
    switch (c) {
        case -1: return unexpected(error_at_next("EOF while parsing a value"));
        case 'n':
            ++pos_;
            return expect_literal("ull");
        case 't':
        case 'f': {
            auto b = read_bool();
            if (!b) return unexpected(std::move(b).error());
            return {};
        }
        case '"': {
            auto s = read_string();
            if (!s) return unexpected(std::move(s).error());
            return {};
        }
        case '[': {
            if (auto r = begin_array(); !r) return r;
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) return unexpected(std::move(more).error());
                if (!*more) return {};
                if (auto r = skip_value(); !r) return r;
            }
        }
        case '{': {
            if (auto r = begin_object(); !r) return r;
            bool first = true;
            std::string_view key;
            for (;;) {
                auto more = next_key(first, key);
                if (!more) return unexpected(std::move(more).error());
                if (!*more) return {};
                if (auto r = expect_colon(); !r) return r;
                if (auto r = skip_value(); !r) return r;
            }
        }
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                auto n = read_number();
                if (!n) return unexpected(std::move(n).error());
                return {};
            }
            return unexpected(error_at_next("expected value"));
    }
}

// Builds an nlohmann tree. Numbers keep the form read_number gave them: Unsigned, Signed or Float
// become the matching nlohmann number types, so string_or_number later prints integers exactly.
JsonResult<nlohmann::json> JsonReader::read_value() {
    const int c = peek();
    switch (c) {
        case -1: return unexpected(error_at_next("EOF while parsing a value"));
        case 'n': {
            ++pos_;
            if (auto r = expect_literal("ull"); !r) return unexpected(std::move(r).error());
            return nlohmann::json(nullptr);
        }
        case 't':
        case 'f': {
            auto b = read_bool();
            if (!b) return unexpected(std::move(b).error());
            return nlohmann::json(*b);
        }
        case '"': {
            auto s = read_string();
            if (!s) return unexpected(std::move(s).error());
            return nlohmann::json(std::string(*s));
        }
        case '[': {
            if (auto r = begin_array(); !r) return unexpected(std::move(r).error());
            nlohmann::json arr = nlohmann::json::array();
            bool first = true;
            for (;;) {
                auto more = next_element(first);
                if (!more) return unexpected(std::move(more).error());
                if (!*more) return arr;
                auto v = read_value();
                if (!v) return v;
                arr.push_back(std::move(*v));
            }
        }
        case '{': {
            if (auto r = begin_object(); !r) return unexpected(std::move(r).error());
            nlohmann::json obj = nlohmann::json::object();
            bool first = true;
            std::string_view key;
            for (;;) {
                auto more = next_key(first, key);
                if (!more) return unexpected(std::move(more).error());
                if (!*more) return obj;
                std::string k(key);  // the view dies with the next read
                if (auto r = expect_colon(); !r) return unexpected(std::move(r).error());
                auto v = read_value();
                if (!v) return v;
                obj[std::move(k)] = std::move(*v);  // a repeated key keeps its last value
            }
        }
        default:
            if (c == '-' || is_digit(static_cast<char>(c))) {
                auto n = read_number();
                if (!n) return unexpected(std::move(n).error());
                switch (n->form) {
                    case JsonNumber::Form::Unsigned: return nlohmann::json(n->u);
                    case JsonNumber::Form::Signed: return nlohmann::json(n->i);
                    case JsonNumber::Form::Float: return nlohmann::json(n->d);
                }
            }
            return unexpected(error_at_next("expected value"));
    }
}

// Consumes the next scalar and writes a short description into scratch_, such as "boolean `true`",
// a string with quotes added by append_json_quoted, or the text from describe_json_number. For '['
// and '{' it only names "sequence" or "map" and consumes nothing.
JsonResult<std::string_view> JsonReader::describe_next() {
    const int c = peek();
    switch (c) {
        case -1: return unexpected(error_at_next("EOF while parsing a value"));
        case 'n': {
            ++pos_;
            if (auto r = expect_literal("ull"); !r) return unexpected(std::move(r).error());
            scratch_ = "null";
            break;
        }
        case 't':
        case 'f': {
            auto b = read_bool();
            if (!b) return unexpected(std::move(b).error());
            scratch_ = *b ? "boolean `true`" : "boolean `false`";
            break;
        }
        case '"': {
            auto s = read_string();
            if (!s) return unexpected(std::move(s).error());
            std::string d = "string ";
            append_json_quoted(d, *s);
            scratch_ = std::move(d);
            break;
        }
        case '[': scratch_ = "sequence"; break;
        case '{': scratch_ = "map"; break;
        default: {
            if (c != '-' && !is_digit(static_cast<char>(c))) return unexpected(error_at_next("expected value"));
            auto n = read_number();
            if (!n) return unexpected(std::move(n).error());
            scratch_ = describe_json_number(*n);
        }
    }
    return std::string_view(scratch_);
}

// Builds an error for a value of the wrong kind. If describing the value itself fails, that parse
// error is returned instead. For a scalar, error_here points just after the value it consumed.
JsonError JsonReader::invalid_type(std::string_view expecting) {
    auto d = describe_next();
    if (!d) return std::move(d).error();
    return error_here(invalid_type_message(*d, expecting));
}

}  // namespace velquor
