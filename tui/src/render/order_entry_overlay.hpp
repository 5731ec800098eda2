#pragma once
// The order-entry form drawn over the main screen.

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

void draw_order_entry(ui::Frame& frame, const App& app);

}  // namespace velquor::render
