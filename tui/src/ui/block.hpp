#pragma once
// A box with single-line borders and an optional title in the top border.

#include "ui/buffer.hpp"
#include "ui/text.hpp"

#include <cstdint>
#include <optional>

namespace velquor::ui {

struct Borders {
    static constexpr std::uint8_t NONE = 0, TOP = 1, RIGHT = 2, BOTTOM = 4, LEFT = 8, ALL = 15;
};

class Block {
public:
    Block& borders(std::uint8_t sides) { borders_ = sides; return *this; }
    Block& border_style(Style s) { border_style_ = s; return *this; }
    // Drawn over the top border from its second cell, in the border's style
    // unless its spans say otherwise; one too long for the border ends in
    // kEllipsis before the corner.
    Block& title(Line t) { title_ = std::move(t); return *this; }
    // Patched over the whole area before the borders.
    Block& style(Style s) { style_ = s; return *this; }

    // The area inside the borders.
    Rect inner(Rect area) const;
    void render(Rect area, Buffer& buf) const;

private:
    std::uint8_t borders_ = Borders::NONE;
    Style border_style_;
    Style style_;
    std::optional<Line> title_;
};

}  // namespace velquor::ui
