/*
 * Shared helpers for overlays. centered_rect places a box inside an area. draw_overlay_box blanks
 * that box, frames it and returns the inner area for the overlay's content. pad_right lines up
 * text fields by display cells.
 */
#include "render/overlay_box.hpp"

#include <algorithm>

#include "ui/block.hpp"
#include "ui/clear.hpp"

namespace velquor::render {

ui::Rect centered_rect(std::uint16_t width, std::uint16_t height, ui::Rect area) {
    // Sizes are cut to the area first, so the offsets below never go negative: width 40 in an
    // 80-wide area at x 0 starts at x 20.
    const std::uint16_t w = std::min(width, area.width);
    const std::uint16_t h = std::min(height, area.height);
    return ui::Rect(static_cast<std::uint16_t>(area.x + (area.width - w) / 2),
                    static_cast<std::uint16_t>(area.y + (area.height - h) / 2), w, h);
}

ui::Rect draw_overlay_box(ui::Frame& frame, ui::Rect rect, std::string title) {
    // Clearing first keeps the main screen's characters from showing through the box's empty
    // cells.
    frame.render_widget(ui::Clear{}, rect);
    const auto block = ui::Block()
                           .borders(ui::Borders::ALL)
                           .border_style(ui::Style().fg(ui::Color::Cyan))
                           .title(ui::Line(std::move(title)));
    frame.render_widget(block, rect);
    return block.inner(rect);
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    // Counted in cells, so what follows the field stays in its column.
    const std::size_t cells = ui::text_width(text);
    if (cells < width) out.append(width - cells, ' ');
    return out;
}

}  // namespace velquor::render
