#pragma once
// The orders table of the main screen: the order history newest first, with
// the realised P&L of closing orders.

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

// Moves the orders table state's offset to keep the selection in view.
void draw_orders_table(ui::Frame& frame, ui::Rect area, App& app);

}  // namespace velquor::render
