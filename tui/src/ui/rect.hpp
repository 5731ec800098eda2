/*
 * Size and Rect carry cell geometry. The Rect constructor trims width and height so that x+width
 * and y+height stay within 16 bits, which lets the edges and intersection() be computed with plain
 * casts. Intersection yields an empty rect, not an inverted one, when two areas do not overlap.
 */
#pragma once
// Screen geometry in cells: absolute positions, 16-bit like a console.

#include <algorithm>
#include <cstdint>

namespace velquor::ui {

struct Size {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    constexpr Rect() = default;
    // The far edges never pass 65535, so right() and bottom() cannot wrap.
    constexpr Rect(std::uint16_t x_, std::uint16_t y_, std::uint16_t w, std::uint16_t h)
        : x(x_), y(y_),
          width(static_cast<std::uint16_t>(std::min<unsigned>(w, 0xFFFFu - x_))),
          height(static_cast<std::uint16_t>(std::min<unsigned>(h, 0xFFFFu - y_))) {}

    constexpr std::uint16_t left() const { return x; }
    constexpr std::uint16_t top() const { return y; }
    // The cast loses nothing only while width came through the clamping constructor.
    constexpr std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
    constexpr std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
    // Multiplied in 32 bits: 65535 by 65535 is 4294836225, which fits.
    constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
    constexpr bool is_empty() const { return width == 0 || height == 0; }

    constexpr Rect intersection(const Rect& o) const {
        const unsigned x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        const unsigned x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
        // Example: (0,0,5,5) with (7,0,3,3) gives x0 7 and x1 5, so the result is Rect(7,0,0,0),
        // empty at the later corner.
        if (x1 <= x0 || y1 <= y0) return Rect(static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), 0, 0);
        return Rect(static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
                    static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0));
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace velquor::ui
