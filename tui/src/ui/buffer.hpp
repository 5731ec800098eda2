#pragma once
// The cell grid a frame is drawn into. Cells hold printable characters only:
// whatever text is written is decoded and sanitised on the way in.

#include "ui/rect.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"
#include "velquor/utf8.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::ui {

// One console cell. A wide character takes two: the left one holds it
// (width 2), the right one is its continuation (width 0), which the writer
// skips and a row's text leaves out. The buffer never keeps half of one.
struct Cell {
    char32_t symbol = U' ';
    std::array<char32_t, kMaxMarks> marks{};  // combining marks joined to symbol; unused 0
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;
    std::uint8_t width = 1;

    void set_style(const Style& s) {
        if (s.foreground) fg = *s.foreground;
        if (s.background) bg = *s.background;
        if (s.is_bold) bold = *s.is_bold;
    }
    void reset() { *this = Cell{}; }
    bool is_continuation() const { return width == 0; }
    // The cell's characters as UTF-8; nothing for a continuation.
    void append_text(std::string& out) const {
        if (is_continuation()) return;
        append_utf8(out, symbol);
        for (char32_t m : marks) {
            if (m == 0) break;
            append_utf8(out, m);
        }
    }
    friend bool operator==(const Cell&, const Cell&) = default;
};

class Buffer {
public:
    Buffer() = default;
    explicit Buffer(Rect area);

    const Rect& area() const { return area_; }
    // Every cell blank in the default colours.
    void reset();
    // New area; all cells blank.
    void resize(Rect area);

    bool contains(std::uint16_t x, std::uint16_t y) const {
        return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
    }
    // Absolute coordinates; the position must lie inside area(). Writes
    // through at() must keep wide characters whole: use set_glyph or clear
    // to change what a cell shows.
    Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
    const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
    const std::vector<Cell>& cells() const { return cells_; }

    // Puts `g` at (x, y), patching `style` over its cells; a wide character
    // that would pass the buffer's edge is left out. A wide character partly
    // overwritten becomes blanks. Returns the cells written (0 or g.width).
    std::uint16_t set_glyph(std::uint16_t x, std::uint16_t y, const Glyph& g, const Style& style);
    // Every cell of `rect` blank in the default colours; a wide character
    // cut by its edge loses its outer half to a blank.
    void clear(Rect rect);

    // Writes `text` from (x, y) to the right, at most `max_width` cells and
    // never past the buffer's edge, patching `style` over each written cell.
    // A wide character that does not fit ends the text there. Returns the x
    // after the last written cell.
    std::uint16_t set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text,
                              std::size_t max_width, const Style& style);
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style);
    // The spans of `line` one after another, the first `skip` cells left out
    // (a wide character cut by them leaves a blank), at most `max_width`
    // cells.
    std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width,
                           std::size_t skip = 0);
    // As set_line from the line's start, but a line whose characters do not
    // all fit ends in kEllipsis (in the style of the span it cuts) as its
    // last visible cell; a wide character that would straddle it is left
    // out whole. One cell shows only the ellipsis, none shows nothing.
    std::uint16_t set_line_ellipsis(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width);
    // Patches `style` over every cell of `rect` inside the buffer.
    void set_style(Rect rect, const Style& style);

    // The characters of row y as UTF-8 text (for checks and logs).
    std::string line_text(std::uint16_t y) const;
    std::vector<std::string> lines() const;

private:
    // Writes up to `limit` cells of `text`; false when a wide character had
    // no room.
    bool put_text(std::uint16_t& x, std::uint16_t y, std::string_view text, std::size_t limit, const Style& style);
    // Before (x, y) is overwritten: the other half of a wide character it
    // belongs to becomes a blank.
    void release(std::uint16_t x, std::uint16_t y);

    std::size_t index(std::uint16_t x, std::uint16_t y) const {
        return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width +
               static_cast<std::uint16_t>(x - area_.x);
    }

    Rect area_;
    std::vector<Cell> cells_;
};

}  // namespace velquor::ui
