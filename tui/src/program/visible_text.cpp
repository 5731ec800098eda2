#include "program/visible_text.hpp"

#include <fmt/format.h>

#include "velquor/utf8.hpp"

namespace velquor {
namespace {

// Length of the UTF-8 sequence a lead byte announces; 0 for a byte that
// cannot begin one.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 and above lie
    // past U+10FFFF. Together with the continuation bytes 0x80..0xBF, they all fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = sequence_length(lead);
        // A bad lead byte, a sequence cut off at the end, or one that fails validation is escaped
        // one byte at a time. Decoding then starts again at the next byte, so a single stray 0xFF
        // costs just four characters.
        if (n == 0 || i + n > text.size() || !is_valid_utf8(text.substr(i, n))) {
            out += fmt::format("\\x{:02x}", lead);
            ++i;
            continue;
        }
        if (n == 1) {
            if ((lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7F) out += fmt::format("\\u{{{:x}}}", lead);
            else out += static_cast<char>(lead);
        } else if (n == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080..U+009F: the C1 controls, CSI among them.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
        } else {
            out += text.substr(i, n);
        }
        i += n;
    }
    return out;
}

}  // namespace velquor
