/*
 * Decodes UTF-8 into cells. next_code_point reads one code point, printable replaces what must not
 * reach the console, and char_width counts its cells. next_glyph joins a base character with the
 * marks of its grapheme cluster into one Glyph. The width functions sum glyph widths, each span on
 * its own, so a mark at a span's start never joins the previous span.
 */
#include "ui/text.hpp"

#include <algorithm>

#include <utf8proc.h>

#include "velquor/utf8.hpp"

namespace velquor::ui {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const Utf8Step step = utf8_step_at(text, pos);
    const std::string_view seq = text.substr(pos, step.size);
    pos += step.size;
    return step.valid ? utf8_decode(seq) : kReplacementChar;
}

char32_t printable(char32_t c) {
    // C0, DEL and C1 are caught before the ASCII shortcut on the next line.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return kReplacementChar;
    if (c < 0x7F) return c;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacementChar;
    // Line and paragraph separators break the row; format characters
    // (zero-width, joiners, direction changes, tags) have no cell of their
    // own and would hide or reorder what the trader reads.
    if (c == 0x2028 || c == 0x2029) return kReplacementChar;
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF) return kReplacementChar;
    return c;
}

int char_width(char32_t c) {
    // Every caller here passes a printable code point, so below 0x7F means visible ASCII.
    if (c < 0x7F) return 1;
    return std::clamp(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)), 0, 2);
}

Glyph Glyph::of(char32_t c) {
    Glyph g;
    const char32_t p = printable(c);
    // A lone mark sits on the default blank symbol with width 1.
    if (char_width(p) == 0) {
        g.marks[0] = p;
    } else {
        g.symbol = p;
        g.width = static_cast<std::uint8_t>(char_width(p));
    }
    return g;
}

Glyph next_glyph(std::string_view text, std::size_t& pos) {
    Glyph g = Glyph::of(next_code_point(text, pos));
    // Two ASCII characters never join: most text takes this way.
    if (pos >= text.size() || (g.symbol < 0x80 && static_cast<unsigned char>(text[pos]) < 0x80)) return g;
    // A replaced byte never takes marks after it.
    if (g.symbol == kReplacementChar) return g;
    std::size_t marks = g.marks[0] != 0 ? 1 : 0;
    char32_t previous = marks ? g.marks[0] : g.symbol;
    int width = marks ? 0 : g.width;
    utf8proc_int32_t state = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        const char32_t c = printable(next_code_point(text, next));
        // An unprintable code point is left unread at pos, so it becomes a replacement glyph of
        // its own.
        if (c == kReplacementChar) break;
        if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                             static_cast<utf8proc_int32_t>(c), &state))
            break;
        pos = next;
        previous = c;
        // Marks beyond kMaxMarks are still consumed, so they never start glyphs of their own; they
        // are only not stored.
        if (marks == kMaxMarks) continue;
        g.marks[marks++] = c;
        width += char_width(c);  // a pair of regional indicators (a flag) is wide
    }
    // Example: 'e' with U+0301 gives 1 + 0, and a lone mark gives 0; the clamp makes both 1.
    g.width = static_cast<std::uint8_t>(std::clamp(width, 1, 2));
    return g;
}

std::size_t text_width(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) n += next_glyph(text, pos).width;
    return n;
}

std::size_t Line::width() const {
    std::size_t n = 0;
    for (const auto& s : spans) n += s.width();
    return n;
}

std::size_t Line::ink_width() const {
    std::size_t n = 0, ink = 0;
    for (const auto& s : spans) {
        const std::string_view text = s.content;
        for (std::size_t pos = 0; pos < text.size();) {
            const Glyph g = next_glyph(text, pos);
            n += g.width;
            // Example: "ab  " reaches ink 2 and n 4, so ink_width is 2; a blank carrying a mark
            // counts as ink.
            if (g.symbol != U' ' || g.marks[0] != 0) ink = n;
        }
    }
    return ink;
}

}  // namespace velquor::ui
