#pragma once
// Blanks an area (default colours, no bold), e.g. under a popup.

#include "ui/buffer.hpp"

namespace velquor::ui {

struct Clear {
    void render(Rect area, Buffer& buf) const {
        const Rect a = area.intersection(buf.area());
        for (std::uint16_t y = a.y; y < a.bottom(); ++y)
            for (std::uint16_t x = a.x; x < a.right(); ++x) buf.at(x, y).reset();
    }
};

}  // namespace velquor::ui
