/*
 * Checks solve_segments against a table of constraint lists, room sizes and spacings, asserting
 * exact {offset, size} pairs and that no segment runs past the room, then checks that
 * Layout::split moves those segments to an area's position.
 */
#include "ui/layout.hpp"

#include <gtest/gtest.h>

namespace velquor::ui {
namespace {

using C = Constraint;

// total is the room to divide, spacing the gap between neighbours, and expected holds one {offset,
// size} per constraint.
struct LayoutCase {
    const char* name;
    std::vector<Constraint> constraints;
    std::uint16_t total;
    std::uint16_t spacing;
    std::vector<Segment> expected;
};

TEST(LayoutTest, SegmentsFollowTheConstraints) {
    const std::vector<Constraint> main_rows{C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)};
    const std::vector<Constraint> positions_cols{C::percentage(28), C::percentage(15), C::percentage(20),
                                                 C::percentage(22), C::percentage(15)};
    const std::vector<Constraint> orders_cols{C::percentage(10), C::percentage(7),  C::percentage(7),
                                              C::percentage(7),  C::percentage(8),  C::percentage(8),
                                              C::percentage(9),  C::percentage(12), C::percentage(12),
                                              C::percentage(10)};
    // In "main screen 24 rows" the four lengths take 7 rows and Min(6) the other 17, so Min starts
    // at 6 and the last row at 23; at 10 rows Min keeps its 6 and the lengths get 1, 3, 0, 0 in
    // order. 40% of 17 is 6.8, rounded to 7.
    const LayoutCase cases[] = {
        {"main screen 24 rows", main_rows, 24, 0, {{0, 1}, {1, 4}, {5, 1}, {6, 17}, {23, 1}}},
        {"main screen exactly fits", main_rows, 13, 0, {{0, 1}, {1, 4}, {5, 1}, {6, 6}, {12, 1}}},
        {"main screen too small: Min first, then rows in order", main_rows, 10, 0,
         {{0, 1}, {1, 3}, {4, 0}, {4, 6}, {10, 0}}},
        {"main screen empty", main_rows, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"tables 40/60 round to nearest", {C::percentage(40), C::percentage(60)}, 17, 0, {{0, 7}, {7, 10}}},
        {"tables 40/60 even", {C::percentage(40), C::percentage(60)}, 20, 0, {{0, 8}, {8, 12}}},
        {"tables 40/60 one row", {C::percentage(40), C::percentage(60)}, 1, 0, {{0, 0}, {0, 1}}},
        {"two lines", {C::length(1), C::length(1)}, 2, 0, {{0, 1}, {1, 1}}},
        {"lengths leave the rest empty", {C::length(1), C::length(1)}, 5, 0, {{0, 1}, {1, 1}}},
        {"two Min share the rest", {C::min(1), C::length(2), C::min(1)}, 9, 0, {{0, 4}, {4, 2}, {6, 3}}},
        {"positions columns, 100% plus spacing shrink to fit", positions_cols, 100, 1,
         {{0, 27}, {28, 14}, {43, 19}, {63, 22}, {86, 14}}},
        {"orders columns, 90% leaves the end empty", orders_cols, 100, 1,
         {{0, 10}, {11, 7}, {19, 7}, {27, 7}, {35, 8}, {44, 8}, {53, 9}, {63, 12}, {76, 12}, {89, 10}}},
        {"spacing wider than the room", {C::percentage(50), C::percentage(50)}, 1, 3, {{0, 0}, {1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = solve_segments(c.constraints, c.total, c.spacing);
        EXPECT_EQ(got, c.expected);
        // Whatever the constraints, every segment must end inside the room.
        for (const auto& s : got) EXPECT_LE(s.offset + s.size, c.total);
    }
}

TEST(LayoutTest, SplitPlacesRectsInsideTheArea) {
    // Offsets are added to the area's x and y: Length(1) lands at y=2, and Min takes the remaining
    // 4 rows from y=3.
    const auto rows = Layout::vertical({C::length(1), C::min(1)}).split(Rect(3, 2, 10, 5));
    EXPECT_EQ(rows, (std::vector<Rect>{Rect(3, 2, 10, 1), Rect(3, 3, 10, 4)}));
    // 12 columns minus a 2-column gap leave 10, 5 each, so the second column starts at 1+5+2=8.
    const auto cols = Layout::horizontal({C::percentage(50), C::percentage(50)}).spacing(2).split(Rect(1, 1, 12, 3));
    EXPECT_EQ(cols, (std::vector<Rect>{Rect(1, 1, 5, 3), Rect(8, 1, 5, 3)}));
}

}  // namespace
}  // namespace velquor::ui
