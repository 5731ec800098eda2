#include "velquor/text_escape.hpp"

#include <fmt/format.h>

#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// What sets the forms apart; the hidden characters are the same for all.
struct Form {
    bool quoted;          // surrounded by '"', with \" and \\ escaped
    bool short_breaks;    // \n \r \t rather than \u{a} \u{d} \u{9}
    bool short_nul;       // \0 rather than \u{0}
    bool keeps_lines;     // line feed and tab written as they are
};

constexpr Form kLog{false, false, false, false};
constexpr Form kVisible{false, false, false, true};
constexpr Form kDebugQuoted{true, true, true, false};
constexpr Form kConfigQuoted{true, true, false, false};
constexpr Form kPlainQuoted{true, false, false, false};

bool hidden(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

char32_t decode(std::string_view seq) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(seq[k])); };
    switch (seq.size()) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// The short escape a form gives a character, if any.
const char* short_escape(char32_t cp, const Form& form) {
    if (form.quoted && cp == '"') return "\\\"";
    if (form.quoted && cp == '\\') return "\\\\";
    if (form.short_breaks) {
        if (cp == '\n') return "\\n";
        if (cp == '\r') return "\\r";
        if (cp == '\t') return "\\t";
    }
    if (form.short_nul && cp == 0) return "\\0";
    return nullptr;
}

void append_escaped(std::string& out, std::string_view text, const Form& form) {
    if (form.quoted) out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_at(text, i);
        if (n == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const std::string_view seq = text.substr(i, n);
        i += n;
        const char32_t cp = decode(seq);
        if (const char* escape = short_escape(cp, form)) {
            out += escape;
        } else if (hidden(cp) && !(form.keeps_lines && (cp == '\n' || cp == '\t'))) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
            out += seq;
        }
    }
    if (form.quoted) out += '"';
}

std::string escaped(std::string_view text, const Form& form) {
    std::string out;
    out.reserve(text.size() + (form.quoted ? 2 : 0));
    append_escaped(out, text, form);
    return out;
}

}  // namespace

std::string log_text(std::string_view text) { return escaped(text, kLog); }
void append_log_text(std::string& out, std::string_view text) { append_escaped(out, text, kLog); }
std::string visible_text(std::string_view text) { return escaped(text, kVisible); }
std::string debug_quoted(std::string_view text) { return escaped(text, kDebugQuoted); }
std::string config_quoted(std::string_view text) { return escaped(text, kConfigQuoted); }
std::string plain_quoted(std::string_view text) { return escaped(text, kPlainQuoted); }

}  // namespace velquor
