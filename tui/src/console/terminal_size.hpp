#pragma once

#include "console/console_error.hpp"
#include "ui/rect.hpp"

namespace velquor::console {

// Columns and rows of the console behind `fd`.
ConsoleResult<ui::Size> terminal_size(int fd);

}  // namespace velquor::console
