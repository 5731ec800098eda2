#pragma once
// Styled text: a Span is one run of text in one style, a Line a row of spans.
// Width is counted in cells: a character with the combining marks that join
// it fills one cell, an East Asian wide character or an emoji two.

#include "ui/style.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor::ui {

// Drawn in place of anything that must not reach the console: invalid UTF-8,
// C0 and C1 control characters, DEL and invisible format characters.
inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Drawn as the last visible cell of a text that was cut, so a cut always
// shows.
inline constexpr char32_t kEllipsis = U'\u2026';

// Combining marks kept per cell; further marks of the same character are
// dropped from the picture (they would only pile up on it).
inline constexpr std::size_t kMaxMarks = 2;

// Decodes the code point at `pos` and moves `pos` past it. Invalid bytes
// yield kReplacementChar and are skipped (a maximal invalid sequence at a
// time), so any byte string decodes.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The character a cell may hold for `c`: `c` itself when it is printable,
// else kReplacementChar.
char32_t printable(char32_t c);

// Cells a printable code point takes on its own: 0 for a mark that joins
// the character before it, 2 for a wide character, else 1.
int char_width(char32_t c);

// What one cell (two for a wide character) shows: a printable character and
// the marks that join it (unused slots 0).
struct Glyph {
    char32_t symbol = U' ';
    std::array<char32_t, kMaxMarks> marks{};
    std::uint8_t width = 1;  // 1 or 2

    // `c` alone, made printable.
    static Glyph of(char32_t c);
};

// Reads the glyph that starts at `pos` (a character and the marks that
// join it, as far as a grapheme cluster goes) and moves `pos` past it. A
// mark with nothing before it sits on a blank.
Glyph next_glyph(std::string_view text, std::size_t& pos);

// Cells the text takes when written whole.
std::size_t text_width(std::string_view text);

struct Span {
    std::string content;
    Style style;

    Span() = default;
    Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}
    Span(const char* text, Style s = {}) : content(text), style(s) {}
    std::size_t width() const { return text_width(content); }
};

struct Line {
    std::vector<Span> spans;

    Line() = default;
    Line(std::string text) { spans.emplace_back(std::move(text)); }
    Line(const char* text) { spans.emplace_back(text); }
    Line(Span span) { spans.push_back(std::move(span)); }
    Line(std::vector<Span> s) : spans(std::move(s)) {}
    Line(std::initializer_list<Span> s) : spans(s) {}
    std::size_t width() const;
    // Cells up to the end of the last character that is not a blank: a line
    // cut only in its trailing blanks loses nothing that shows.
    std::size_t ink_width() const;
};

enum class Alignment : std::uint8_t { Left, Right };

}  // namespace velquor::ui
