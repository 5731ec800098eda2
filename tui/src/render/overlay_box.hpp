#pragma once
// The frame every overlay screen shares: a centred, cleared box.

#include <cstdint>
#include <string>

#include "ui/terminal.hpp"

namespace velquor::render {

// A width x height rectangle centred in `area`, cut to it.
ui::Rect centered_rect(std::uint16_t width, std::uint16_t height, ui::Rect area);

// Clears `rect`, draws a Cyan box titled `title` and returns its inner area.
ui::Rect draw_overlay_box(ui::Frame& frame, ui::Rect rect, std::string title);

// `text` padded with blanks to `width` cells (a wide character counts two);
// longer texts stay whole.
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace velquor::render
