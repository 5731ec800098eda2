/*
 * Renders Table widgets into Buffers and checks them against row pictures and single-cell styles,
 * then drives TableState through scrolling cases. orders_table builds the bordered three-column
 * table the first two tests share. Each scroll case is rendered twice, from a vector of rows and
 * from a row-building callback; both must agree on picture and offset, and the callback may be
 * asked only for rows on screen.
 */
#include "golden.hpp"
#include "ui/table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velquor::ui {
namespace {

using testing::expect_picture;
using C = Constraint;

const Style kHighlight = Style().fg(Color::White).bg(Color::Blue).bold();

// Inside the 24-cell border, 22 cells minus two one-cell gaps leave 20, split 8/6/6, so columns
// start at x=1, 10 and 17 with gaps at 9 and 16, as the pictures show.
Table orders_table(std::vector<Row> rows) {
    return Table(std::move(rows), {C::percentage(40), C::percentage(30), C::percentage(30)})
        .header(Row({"Symbol", "Qty", "Status"}, Style().fg(Color::Yellow).bold()))
        .block(Block().borders(Borders::ALL).title(" Orders ").border_style(Style().fg(Color::Gray)))
        .highlight_style(kHighlight);
}

TEST(TableTest, HeaderRowsStylesAndHighlight) {
    std::vector<Row> rows;
    rows.push_back(Row({TableCell("AAPL", Style().fg(Color::White)), TableCell("100.0", Style().fg(Color::Green)),
                        TableCell("WORKING", Style().fg(Color::Cyan))}));
    rows.push_back(Row({"MSFTLONGNAME", "-5.0", "FILLED"}, Style().fg(Color::Gray)));
    rows.push_back(Row({"X"}));
    TableState state;
    // Row 1 is MSFTLONGNAME, drawn at y=3 below the top border and the header.
    state.select(1);

    Buffer buf(Rect(0, 0, 24, 6));
    orders_table(std::move(rows)).render(Rect(0, 0, 24, 6), buf, state);
    expect_picture(buf, {
                            "┌ Orders ──────────────┐",
                            "│Symbol   Qty    Status│",
                            "│AAPL     100.0  WORKI…│",
                            "│MSFTLON… -5.0   FILLED│",
                            "│X                     │",
                            "└──────────────────────┘",
                        });
    // Header: its style over the whole row.
    EXPECT_EQ(buf.at(1, 1).fg, Color::Yellow);
    // x=9 is the gap between the first two columns; the header style still covers it.
    EXPECT_TRUE(buf.at(9, 1).bold);
    // Cell styles cover their column only, not the gap after it.
    EXPECT_EQ(buf.at(9, 2).fg, Color::Reset);
    EXPECT_EQ(buf.at(10, 2).fg, Color::Green);
    EXPECT_EQ(buf.at(17, 2).fg, Color::Cyan);
    // The selected row: highlight over every cell of the row, gaps included,
    // on top of the row's own Gray.
    for (std::uint16_t x = 1; x <= 22; ++x) {
        EXPECT_EQ(buf.at(x, 3).fg, Color::White) << x;
        EXPECT_EQ(buf.at(x, 3).bg, Color::Blue) << x;
        EXPECT_TRUE(buf.at(x, 3).bold) << x;
    }
    EXPECT_EQ(buf.at(1, 4).bg, Color::Reset);
    // All three rows fit, so render leaves the selection and the zero offset as they were.
    EXPECT_EQ(state.selected(), 1u);
    EXPECT_EQ(state.offset(), 0u);
}

// A cut ends in "…"; a wide character that would straddle it is left out
// whole, and one that fits exactly is not cut.
TEST(TableTest, WideTextIsCutAtItsColumn) {
    std::vector<Row> rows;
    // 株式会社ABC is 11 cells for an 8-cell column: 株式会 takes 6, the ellipsis the 7th, and the 8th
    // stays blank because 社 would straddle the cut. In the next row 株式会 is exactly 6 cells and
    // fits its column uncut.
    rows.push_back(Row({"株式会社ABC", "1.0", "WORKING"}));
    rows.push_back(Row({"ABCDEFG", "株式会", "ABCDE株"}));
    Buffer buf(Rect(0, 0, 24, 5));
    orders_table(std::move(rows)).render(Rect(0, 0, 24, 5), buf);
    expect_picture(buf, {
                            "┌ Orders ──────────────┐",
                            "│Symbol   Qty    Status│",
                            "│株式会…  1.0    WORKI…│",
                            "│ABCDEFG  株式会 ABCDE…│",
                            "└──────────────────────┘",
                        });
}

TEST(TableTest, NinetyPercentOfWidthLeavesTheRestEmpty) {
    Buffer buf(Rect(0, 0, 20, 2));
    // One cell of spacing leaves 19; 45% of that is 8.55, rounded to 9, so the columns are x 0..8
    // and 10..18 and x=19 belongs to neither.
    Table({Row({"ABCDEFGHIJ", "0123456789"}, Style().bg(Color::Red))}, {C::percentage(45), C::percentage(45)})
        .render(Rect(0, 0, 20, 2), buf);
    expect_picture(buf, {"ABCDEFGH… 01234567… ", "                    "});
    EXPECT_EQ(buf.at(19, 0).bg, Color::Red);  // the row style spans the whole width
}

// rows is how many rows the table gets; offset_before is set before render and offset_after is
// expected after it.
struct ScrollCase {
    const char* name;
    std::size_t rows;
    std::optional<std::size_t> selected;
    std::size_t offset_before;
    std::size_t offset_after;
};

// Five visible rows (seven inner rows minus header, no border).
TEST(TableTest, OffsetKeepsTheSelectionVisible) {
    // With 5 visible rows, selecting 9 from offset 0 moves the offset to 9-5+1=5; 99 over 20 rows
    // acts as row 19 and gives 15; an offset of 50 over ten rows with row 9 selected comes back as
    // 9.
    const ScrollCase cases[] = {
        {"nothing selected stays at the top", 20, std::nullopt, 0, 0},
        {"nothing selected pulls back to row 0", 20, std::nullopt, 7, 0},
        {"selection inside the view keeps the offset", 20, 3, 0, 0},
        {"selection below the view scrolls down", 20, 9, 0, 5},
        {"last visible row keeps the offset", 20, 4, 0, 0},
        {"first row past the view", 20, 5, 0, 1},
        {"selection above the view scrolls up", 20, 2, 6, 2},
        {"selection past the end counts as the last row", 20, 99, 0, 15},
        {"offset past the end is clamped", 10, 9, 50, 9},
        {"no rows", 0, 3, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        for (std::size_t i = 0; i < c.rows; ++i) rows.push_back(Row({"r" + std::to_string(i)}));
        TableState state;
        state.select(c.selected);
        state.set_offset(c.offset_before);
        // The 6-row buffer holds the header at y=0 and body rows at y=1..5.
        Buffer buf(Rect(0, 0, 6, 6));
        Table(std::move(rows), {C::percentage(100)}).header(Row({"H"})).render(Rect(0, 0, 6, 6), buf, state);
        EXPECT_EQ(state.offset(), c.offset_after);
        EXPECT_EQ(state.selected(), c.selected);
        if (c.rows > 0) {
            const std::string first = "r" + std::to_string(c.offset_after);
            // y=1 is the first body row, padded with blanks to 6 cells.
            EXPECT_EQ(buf.line_text(1), first + std::string(6 - first.size(), ' '));
        }

        // Rows built on demand: the same picture and scroll, and only the
        // rows on screen are ever built.
        std::vector<std::size_t> built;
        TableState lazy_state;
        lazy_state.select(c.selected);
        lazy_state.set_offset(c.offset_before);
        Buffer lazy_buf(Rect(0, 0, 6, 6));
        Table(
            c.rows,
            [&](std::size_t i) {
                built.push_back(i);
                return Row({"r" + std::to_string(i)});
            },
            {C::percentage(100)})
            .header(Row({"H"}))
            .render(Rect(0, 0, 6, 6), lazy_buf, lazy_state);
        EXPECT_EQ(lazy_state.offset(), c.offset_after);
        for (std::uint16_t y = 0; y < 6; ++y) EXPECT_EQ(lazy_buf.line_text(y), buf.line_text(y)) << y;
        std::vector<std::size_t> on_screen;
        // Expected builder calls: indices from the final offset up to five rows or the last row,
        // in ascending order, each once.
        for (std::size_t i = c.offset_after; i < c.rows && i < c.offset_after + 5; ++i) on_screen.push_back(i);
        EXPECT_EQ(built, on_screen);
    }
}

TEST(TableTest, SelectingNothingScrollsToTheTop) {
    TableState state;
    state.select(8);
    state.set_offset(5);
    // Clearing the selection alone resets the offset to 0, with no render needed.
    state.select(std::nullopt);
    EXPECT_EQ(state.offset(), 0u);
    EXPECT_FALSE(state.selected());
}

TEST(TableTest, ScrolledRowsAndTheirHighlight) {
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i) rows.push_back(Row({"row" + std::to_string(i)}));
    TableState state;
    state.select(4);
    Buffer buf(Rect(0, 0, 6, 3));
    // No border or header leaves 3 body rows, so selecting row 4 of 6 scrolls the offset to 2 and
    // puts it last; the highlight lands on y=2 only.
    Table(std::move(rows), {C::length(6)}).highlight_style(kHighlight).render(Rect(0, 0, 6, 3), buf, state);
    expect_picture(buf, {"row2  ", "row3  ", "row4  "});
    EXPECT_EQ(buf.at(0, 2).bg, Color::Blue);
    EXPECT_EQ(buf.at(0, 1).bg, Color::Reset);
}

}  // namespace
}  // namespace velquor::ui
