#include "velquor/model/debug_text.hpp"

#include <fmt/format.h>

#include "velquor/number_text.hpp"

namespace velquor {
namespace {

// Appends the character at text[i], a control character as \u{hex}; the
// number of bytes it took.
std::size_t append_visible_at(std::string& out, std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
        out += fmt::format("\\u{{{:x}}}", c);
        return 1;
    }
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
        // U+0080..U+009F, the second block of control characters, CSI among them.
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
        return 2;
    }
    out += static_cast<char>(c);
    return 1;
}

}  // namespace

void append_controls_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) i += append_visible_at(out, text, i);
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        switch (text[i]) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: i += append_visible_at(out, text, i); continue;
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string debug_opt_text(const OptText& text) {
    if (!text) return "None";
    return "Some(" + debug_quoted(*text) + ")";
}

std::string debug_opt_number(const OptF64& number) {
    if (!number) return "None";
    return "Some(" + debug_float_text(*number) + ")";
}

std::string debug_text_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += debug_quoted(texts[i]);
    }
    out += ']';
    return out;
}

}  // namespace velquor
