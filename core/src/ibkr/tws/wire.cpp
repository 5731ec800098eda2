#include "velquor/ibkr/tws/wire.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "velquor/utf8.hpp"

namespace velquor::tws {

// The length is written most significant byte first; a 300-byte payload gets the prefix 00 00 01
// 2C.
std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 4);
    auto n = static_cast<std::uint32_t>(payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xFF));
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
    out.append(payload);
    return out;
}

// nullopt means the 4-byte prefix has not fully arrived yet. -1 means the announced length is
// above kMaxMessageLength. Any other value is the payload length without the prefix.
std::optional<std::int64_t> frame_length(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (n > kMaxMessageLength) return -1;
    return static_cast<std::int64_t>(n);
}

FieldWriter& FieldWriter::text(std::string_view s) {
    out_.append(s);
    out_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::integer(std::int64_t v) {
    // 24 chars hold any int64 in decimal, which needs at most 20 including the sign, so to_chars
    // cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

FieldWriter& FieldWriter::number(double v) {
    char buf[32];
    // to_chars with no format writes the shortest text that reads back to the same double, which
    // fits in 32 chars.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// An absent number is sent as an empty field.
FieldWriter& FieldWriter::optional_number(std::optional<double> v) { return v ? number(*v) : text(""); }

std::optional<std::int64_t> parse_integer(std::string_view s) {
    // The whole field must parse. An empty field, a leading '+', trailing text such as "12x", or a
    // value outside int64 all give nullopt.
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_number(std::string_view s) {
    if (s.empty() || s.front() == '+') return std::nullopt;
    double v = 0.0;
    // The same all-or-nothing rule applies here; from_chars also accepts its spellings of infinity
    // and nan.
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

namespace {

// Reads four hex digits of either case at `at`, so "00e9" gives 0xE9; fewer than four chars or any
// non-hex char gives nullopt.
std::optional<std::uint32_t> hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return v;
}

// The code unit of a "\uXXXX" escape at `at`, if there is one.
std::optional<std::uint32_t> escape_at(std::string_view s, std::size_t at) {
    if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
    return hex4(s, at + 2);
}

constexpr std::uint32_t kReplacement = 0xFFFD;

}  // namespace

std::string decode_unicode_escapes(std::string_view text) {
    if (text.find("\\u") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto unit = escape_at(text, i);
        if (!unit) {
            // Bytes that do not start a complete escape are copied one at a time, so malformed
            // escapes pass through as written.
            out.push_back(text[i++]);
            continue;
        }
        i += 6;
        std::uint32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            auto low = escape_at(text, i);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            } else {
                // A high surrogate with no low one after it becomes U+FFFD; the escape that
                // follows is decoded on its own next time round.
                cp = kReplacement;
            }
        } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

FieldReader::FieldReader(std::string_view payload) : payload_(payload) {
    // Symbols, reasons and account ids go on to the screen and the journal,
    // which take only UTF-8; the whole payload at once is the same as field
    // by field, since no sequence spans a NUL.
    if (!is_valid_utf8(payload)) {
        // The repaired copy is held by a shared_ptr so payload_ keeps viewing valid memory for as
        // long as the reader or a copy of it lives.
        repaired_ = std::make_shared<const std::string>(utf8_lossy(payload));
        payload_ = *repaired_;
    }
}

void FieldReader::fail(std::string reason) {
    // Only the first failure is kept, so failure_ names the field where decoding first went wrong.
    if (!ok_) return;
    ok_ = false;
    failure_ = std::move(reason);
}

std::optional<std::string_view> FieldReader::next() {
    if (!ok_) return std::nullopt;
    // Once every field has been consumed, asking for another one counts as a failure.
    if (pos_ >= payload_.size()) {
        fail("message ends early");
        return std::nullopt;
    }
    // A field runs up to the next NUL; in "a\0b", "a" is read and the next call fails because "b"
    // has no terminator.
    auto end = payload_.find('\0', pos_);
    if (end == std::string_view::npos) {
        fail("last field is not terminated");
        return std::nullopt;
    }
    auto field = payload_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return field;
}

// A missing field reads as an empty view, so only the reader's failure state tells it apart from a
// real empty field.
std::string_view FieldReader::view() { return next().value_or(std::string_view()); }

void FieldReader::skip(int count) {
    // Skipping stops as soon as a failure is recorded.
    for (int i = 0; i < count && ok_; ++i) next();
}

std::int64_t FieldReader::int64() {
    auto f = next();
    // An empty field reads as 0 without a failure; non-numeric text records a failure.
    if (!f || f->empty()) return 0;
    auto v = parse_integer(*f);
    if (!v) {
        fail("bad integer \"" + std::string(*f) + "\"");
        return 0;
    }
    return *v;
}

std::int32_t FieldReader::int32() {
    auto f = next();
    if (!f || f->empty()) return 0;
    auto v = parse_integer(*f);
    // The range is checked before narrowing, so "3000000000" fails instead of wrapping into a
    // negative int32.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        fail("bad 32-bit integer \"" + std::string(*f) + "\"");
        return 0;
    }
    return static_cast<std::int32_t>(*v);
}

std::optional<std::int32_t> FieldReader::optional_int32() {
    auto f = next();
    if (!f || f->empty()) return std::nullopt;
    auto v = parse_integer(*f);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        fail("bad 32-bit integer \"" + std::string(*f) + "\"");
        return std::nullopt;
    }
    // The sentinel kUnsetInteger maps to absent, the same as an empty field.
    if (*v == kUnsetInteger) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<double> FieldReader::optional_number() {
    auto f = next();
    if (!f || f->empty()) return std::nullopt;
    auto v = parse_number(*f);
    if (!v) {
        fail("bad number \"" + std::string(*f) + "\"");
        return std::nullopt;
    }
    // The sentinel kUnsetDouble maps to absent, the same as an empty field.
    if (*v == kUnsetDouble) return std::nullopt;
    return v;
}

// Absent, empty, unset and failed fields all give 0.0.
double FieldReader::number() { return optional_number().value_or(0.0); }

// Any non-zero integer is true; an empty field reads as 0 and so as false.
bool FieldReader::boolean() { return int64() != 0; }

}  // namespace velquor::tws
