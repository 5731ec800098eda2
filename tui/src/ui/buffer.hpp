#pragma once
// The cell grid a frame is drawn into. Cells hold printable characters only:
// whatever text is written is decoded and sanitised on the way in.

#include "ui/rect.hpp"
#include "ui/style.hpp"
#include "ui/text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::ui {

struct Cell {
    char32_t symbol = U' ';
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;

    void set_style(const Style& s) {
        if (s.foreground) fg = *s.foreground;
        if (s.background) bg = *s.background;
        if (s.is_bold) bold = *s.is_bold;
    }
    void reset() { *this = Cell{}; }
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
    // Absolute coordinates; the position must lie inside area().
    Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
    const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
    const std::vector<Cell>& cells() const { return cells_; }

    // Writes `text` from (x, y) to the right, at most `max_width` cells and
    // never past the buffer's edge, patching `style` over each written cell.
    // Returns the x after the last written cell.
    std::uint16_t set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text,
                              std::size_t max_width, const Style& style);
    std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style);
    // The spans of `line` one after another, the first `skip` cells left out,
    // at most `max_width` cells.
    std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width,
                           std::size_t skip = 0);
    // Patches `style` over every cell of `rect` inside the buffer.
    void set_style(Rect rect, const Style& style);

    // The characters of row y as UTF-8 text (for checks and logs).
    std::string line_text(std::uint16_t y) const;
    std::vector<std::string> lines() const;

private:
    std::size_t index(std::uint16_t x, std::uint16_t y) const {
        return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width +
               static_cast<std::uint16_t>(x - area_.x);
    }

    Rect area_;
    std::vector<Cell> cells_;
};

}  // namespace velquor::ui
