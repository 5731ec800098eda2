#pragma once
// The main screen: status bar, account figures, quote line, the two tables
// and the footer.

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

// The program's version as the footer shows it.
extern const char* const kVersionText;

void draw_main_screen(ui::Frame& frame, App& app);

// The pieces, each over its own row.
ui::Line status_bar_line(const App& app);
void draw_metrics_box(ui::Frame& frame, ui::Rect area, const App& app);
ui::Line quote_line(const App& app);
void draw_footer(ui::Frame& frame, ui::Rect area, const App& app);

}  // namespace velquor::render
