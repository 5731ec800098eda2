/*
 * Draws a Paragraph: the style over the clipped area, then each line on its own row, either
 * left-aligned and cut with an ellipsis or set against the right edge.
 */
#include "ui/paragraph.hpp"

namespace velquor::ui {

void Paragraph::render(Rect area, Buffer& buf) const {
    const Rect a = area.intersection(buf.area());
    if (a.is_empty()) return;
    buf.set_style(a, style_);
    for (std::size_t i = 0; i < lines_.size() && i < a.height; ++i) {
        const auto y = static_cast<std::uint16_t>(a.y + i);
        const Line& line = lines_[i];
        if (alignment_ == Alignment::Left) {
            buf.set_line_ellipsis(a.x, y, line, a.width);
            continue;
        }
        const std::size_t w = line.width();
        // Example: an 8-cell line in a 5-cell area passes 3 as the cells to drop from its start.
        if (w <= a.width)
            buf.set_line(static_cast<std::uint16_t>(a.right() - w), y, line, w);
        else
            buf.set_line(a.x, y, line, a.width, w - a.width);
    }
}

}  // namespace velquor::ui
