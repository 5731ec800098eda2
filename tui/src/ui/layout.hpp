#pragma once
// Splitting a rectangle into rows or columns by constraints.
//
// Sizes: Length n and Min n ask for n cells, Percentage p for p% of the whole
// length. Space left over goes to the Min items in equal shares; without one
// it stays empty at the end. When there is too little room, Min items keep
// their minimum first, then Length items are served in order, and the
// Percentage items share what remains in proportion. Fractions are settled by
// rounding each edge to the nearest cell, so neighbours always meet.

#include "ui/rect.hpp"

#include <cstdint>
#include <vector>

namespace velquor::ui {

struct Constraint {
    enum class Kind : std::uint8_t { Length, Min, Percentage };
    Kind kind;
    std::uint16_t value;

    static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
    static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
    static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }
    friend bool operator==(const Constraint&, const Constraint&) = default;
};

enum class Direction : std::uint8_t { Vertical, Horizontal };

// Sizes along one axis of `total` cells, with `spacing` empty cells between
// neighbours; returns (offset, size) pairs.
struct Segment {
    std::uint16_t offset;
    std::uint16_t size;
    friend bool operator==(const Segment&, const Segment&) = default;
};
std::vector<Segment> solve_segments(const std::vector<Constraint>& constraints, std::uint16_t total,
                                    std::uint16_t spacing = 0);

class Layout {
public:
    Layout(Direction direction, std::vector<Constraint> constraints)
        : direction_(direction), constraints_(std::move(constraints)) {}
    static Layout vertical(std::vector<Constraint> c) { return Layout(Direction::Vertical, std::move(c)); }
    static Layout horizontal(std::vector<Constraint> c) { return Layout(Direction::Horizontal, std::move(c)); }
    Layout& spacing(std::uint16_t cells) { spacing_ = cells; return *this; }

    std::vector<Rect> split(Rect area) const;

private:
    Direction direction_;
    std::vector<Constraint> constraints_;
    std::uint16_t spacing_ = 0;
};

}  // namespace velquor::ui
