#pragma once
// Turns the difference between two frames into console bytes: a cursor move
// where the next changed cell is not where the cursor stands, colour and bold
// changes (SGR) only where they differ from the last written cell, and the
// cell's character with its marks as UTF-8. The right half of a wide
// character is never written: the character draws it. The pen is reset at
// the end.

#include "ui/buffer.hpp"

#include <string>

namespace velquor::ui {

// `previous` and `next` cover the same area.
void append_diff(const Buffer& previous, const Buffer& next, std::string& out);

}  // namespace velquor::ui
