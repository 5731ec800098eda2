#pragma once
// Styled text: a Span is one run of text in one style, a Line a row of spans.
// Width is counted in code points: every code point takes one cell.

#include "ui/style.hpp"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor::ui {

// Drawn in place of anything that must not reach the console: invalid UTF-8,
// C0 and C1 control characters, DEL and invisible format characters.
inline constexpr char32_t kReplacementChar = U'\uFFFD';

// Decodes the code point at `pos` and moves `pos` past it. Invalid bytes
// yield kReplacementChar and are skipped (a maximal invalid sequence at a
// time), so any byte string decodes.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The character a cell may hold for `c`: `c` itself when it is printable,
// else kReplacementChar.
char32_t printable(char32_t c);

// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

// Cells the text takes: its number of code points (invalid bytes counted as
// the replacement characters they become).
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
};

enum class Alignment : std::uint8_t { Left, Right };

}  // namespace velquor::ui
