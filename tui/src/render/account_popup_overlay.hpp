#pragma once
// The account popup drawn over the main screen.

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

void draw_account_popup(ui::Frame& frame, const App& app);

}  // namespace velquor::render
