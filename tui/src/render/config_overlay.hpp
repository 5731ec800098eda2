#pragma once
// The configuration screen drawn over the main screen.

#include <string>

#include "app/app.hpp"
#include "ui/terminal.hpp"

namespace velquor::render {

// The focused field shows its text with a block cursor in `focused`; the
// others are padded to 42 cells (never cut) in `unfocused`.
ui::Span form_field_text(const ConfigForm& form, ui::Style focused, ui::Style unfocused, const std::string& text,
                         ConfigField field);

void draw_config_screen(ui::Frame& frame, const App& app);

}  // namespace velquor::render
