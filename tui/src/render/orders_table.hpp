#pragma once
// The orders table of the main screen: the order history newest first, with
// the realised P&L of closing orders.

#include "app/app.hpp"
#include "ui/table.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

// One order's row: a finished order greyed, with its realised P&L.
ui::Row order_row(const Order& o, std::optional<double> realized, bool focused);

// Moves the orders table state's offset to keep the selection in view.
void draw_orders_table(ui::Frame& frame, ui::Rect area, App& app);

}  // namespace velquor::render
