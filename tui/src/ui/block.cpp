/*
 * Implements the bordered box. inner works out the area left for content, and render draws the
 * borders and title into a buffer. Both read the same border bits, so content placed in inner
 * stays off the drawn borders. A title also takes the top row in inner.
 */
#include "ui/block.hpp"

namespace velquor::ui {

Rect Block::inner(Rect a) const {
    std::uint16_t x = a.x, y = a.y, w = a.width, h = a.height;
    const auto shrink = [](std::uint16_t& v) { if (v > 0) --v; };
    // Each side takes one cell and never wraps below zero: a 1-wide area with left and right
    // borders gives width 0.
    if ((borders_ & Borders::LEFT) && w > 0) { ++x; shrink(w); }
    if (borders_ & Borders::RIGHT) shrink(w);
    // A title takes the top row even with no top border, so content starts below it.
    if (((borders_ & Borders::TOP) || title_) && h > 0) { ++y; shrink(h); }
    if (borders_ & Borders::BOTTOM) shrink(h);
    return Rect(x, y, w, h);
}

void Block::render(Rect area, Buffer& buf) const {
    // Borders are drawn on the edges of the part of the area inside the buffer.
    const Rect a = area.intersection(buf.area());
    if (a.is_empty()) return;
    buf.set_style(a, style_);
    const std::uint16_t x1 = a.right() - 1, y1 = a.bottom() - 1;
    const auto put = [&](std::uint16_t x, std::uint16_t y, char32_t c) {
        buf.set_glyph(x, y, Glyph::of(c), border_style_);
    };
    if (borders_ & Borders::LEFT)
        for (std::uint16_t y = a.y; y <= y1; ++y) put(a.x, y, U'│');
    if (borders_ & Borders::RIGHT)
        for (std::uint16_t y = a.y; y <= y1; ++y) put(x1, y, U'│');
    if (borders_ & Borders::TOP)
        for (std::uint16_t x = a.x; x <= x1; ++x) put(x, a.y, U'─');
    if (borders_ & Borders::BOTTOM)
        for (std::uint16_t x = a.x; x <= x1; ++x) put(x, y1, U'─');
    // Corners are drawn last, so they overwrite the straight lines where two drawn sides meet.
    const auto has = [&](std::uint8_t sides) { return (borders_ & sides) == sides; };
    if (has(Borders::TOP | Borders::LEFT)) put(a.x, a.y, U'┌');
    if (has(Borders::TOP | Borders::RIGHT)) put(x1, a.y, U'┐');
    if (has(Borders::BOTTOM | Borders::LEFT)) put(a.x, y1, U'└');
    if (has(Borders::BOTTOM | Borders::RIGHT)) put(x1, y1, U'┘');

    if (title_) {
        const std::uint16_t left = (borders_ & Borders::LEFT) ? 1 : 0;
        const std::uint16_t right = (borders_ & Borders::RIGHT) ? 1 : 0;
        // The title sits between the side borders; a fully bordered box 2 cells wide has no room
        // and shows no title.
        if (a.width > left + right)
            buf.set_line_ellipsis(a.x + left, a.y, *title_, a.width - left - right);
    }
}

}  // namespace velquor::ui
