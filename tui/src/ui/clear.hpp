#pragma once
// Blanks an area (default colours, no bold), e.g. under a popup.

#include "ui/buffer.hpp"

namespace velquor::ui {

struct Clear {
    void render(Rect area, Buffer& buf) const { buf.clear(area); }
};

}  // namespace velquor::ui
