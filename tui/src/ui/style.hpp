#pragma once
// The sixteen standard console colours and a style that patches another.

#include <cstdint>
#include <optional>

namespace velquor::ui {

// Reset is the console's own default colour.
enum class Color : std::uint8_t {
    Reset,
    Black,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    Gray,      // normal white (7)
    DarkGray,  // bright black (8)
    LightRed,
    LightGreen,
    LightYellow,
    LightBlue,
    LightMagenta,
    LightCyan,
    White,     // bright white (15)
};

// Only what is set overrides: a style applied over a cell keeps the
// cell's colours and weight where this style says nothing.
struct Style {
    std::optional<Color> foreground;
    std::optional<Color> background;
    std::optional<bool> is_bold;

    constexpr Style fg(Color c) const { Style s = *this; s.foreground = c; return s; }
    constexpr Style bg(Color c) const { Style s = *this; s.background = c; return s; }
    constexpr Style bold(bool on = true) const { Style s = *this; s.is_bold = on; return s; }

    friend bool operator==(const Style&, const Style&) = default;
};

}  // namespace velquor::ui
