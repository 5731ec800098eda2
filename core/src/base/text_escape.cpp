#include "velquor/text_escape.hpp"

#include <fmt/format.h>

#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// What sets the forms apart; the hidden characters are the same for all.
struct Form {
    bool quoted;          // surrounded by '"', with \" escaped
    bool short_breaks;    // \n \r \t rather than \u{a} \u{d} \u{9}
    bool short_nul;       // \0 rather than \u{0}
    bool keeps_lines;     // line feed and tab written as they are
    bool keeps_backslash; // a backslash written as it is, not escaped
};

// A backslash from outside gets an escape of its own, or a literal \u{1b}
// would read like an escaped ESC. visible_text keeps it, so an echoed config
// line reads as it stands in the file and its caret stays in place, and so
// does the net over lines whose parts are escaped already.
constexpr Form kLog{false, false, false, false, false};
constexpr Form kVisible{false, false, false, true, true};
constexpr Form kEscapedLine{false, false, false, false, true};
constexpr Form kDebugQuoted{true, true, true, false, false};
constexpr Form kConfigQuoted{true, true, false, false, false};
constexpr Form kPlainQuoted{true, false, false, false, false};

bool hidden(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
           cp == 0x200F || cp == 0x061C;
}

// The short escape a form gives a character, if any.
const char* short_escape(char32_t cp, const Form& form) {
    if (form.quoted && cp == '"') return "\\\"";
    if (cp == '\\' && !form.keeps_backslash) return "\\\\";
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
        const char32_t cp = utf8_decode(seq);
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
std::string escaped_line_text(std::string_view line) { return escaped(line, kEscapedLine); }
std::string debug_quoted(std::string_view text) { return escaped(text, kDebugQuoted); }
std::string config_quoted(std::string_view text) { return escaped(text, kConfigQuoted); }
std::string plain_quoted(std::string_view text) { return escaped(text, kPlainQuoted); }

}  // namespace velquor
