#pragma once
// Paints one whole frame from the program's state: the main screen, then the
// overlay of the current mode.

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor {

// Changes nothing in `app` but the scroll offsets of the two table states.
void draw_ui(ui::Frame& frame, App& app);

}  // namespace velquor
