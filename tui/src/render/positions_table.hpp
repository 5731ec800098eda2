#pragma once
// The positions table of the main screen.

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

// Moves the positions table state's offset to keep the selection in view.
void draw_positions_table(ui::Frame& frame, ui::Rect area, App& app);

}  // namespace velquor::render
