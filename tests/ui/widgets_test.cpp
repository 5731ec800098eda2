/*
 * Renders the block, paragraph and clear widgets into small buffers and compares every cell with
 * the expected rows through expect_picture, then reads single cells for colour and bold. The cases
 * cover borders and titles, cutting at an edge with or without a "…" mark, right alignment, wide
 * characters taking two cells, one paragraph drawn over another, and clearing an area that
 * overruns the buffer.
 */
#include "golden.hpp"
#include "ui/block.hpp"
#include "ui/clear.hpp"
#include "ui/paragraph.hpp"

#include <gtest/gtest.h>

namespace velquor::ui {
namespace {

using testing::expect_picture;

// The box starts at column 1 of a 22-wide buffer, so columns 0 and 21 stay blank.
TEST(BlockTest, BordersTitleAndInnerArea) {
    Buffer buf(Rect(0, 0, 22, 4));
    const auto block = Block().borders(Borders::ALL).title(" Orders (3) ").border_style(Style().fg(Color::Cyan));
    block.render(Rect(1, 0, 20, 4), buf);
    expect_picture(buf, {
                            " ┌ Orders (3) ──────┐ ",
                            " │                  │ ",
                            " │                  │ ",
                            " └──────────────────┘ ",
                        });
    // The inner area drops one cell on each side: x 1+1=2, y 0+1=1, width 20-2=18, height 4-2=2.
    EXPECT_EQ(block.inner(Rect(1, 0, 20, 4)), Rect(2, 1, 18, 2));
    // The title takes the border's colour; the inside keeps the default.
    EXPECT_EQ(buf.at(4, 0).fg, Color::Cyan);
    // Cell (1,3) is the bottom-left corner, so the whole border, not only the title row, is cyan.
    EXPECT_EQ(buf.at(1, 3).fg, Color::Cyan);
    EXPECT_EQ(buf.at(5, 1).fg, Color::Reset);
}

// Only 10 cells lie between the corners, so the title shows 9 cells, " Position", followed by "…".
TEST(BlockTest, LongTitleStopsBeforeTheCornerAndTinyBoxesStayInside) {
    Buffer buf(Rect(0, 0, 12, 3));
    Block().borders(Borders::ALL).title(Line{Span(" Positions (0) — Tab:switch ", Style().bold())}).render(
        Rect(0, 0, 12, 3), buf);
    expect_picture(buf, {"┌ Position…┐", "│          │", "└──────────┘"});
    // Cell (3,0) holds the title's "o", which keeps the bold of its span.
    EXPECT_TRUE(buf.at(3, 0).bold);

    Buffer small(Rect(0, 0, 3, 2));
    // A 1x1 box leaves a single corner in cell (0,0), "┘" in the expected picture.
    Block().borders(Borders::ALL).render(Rect(0, 0, 1, 1), small);
    // A box reaching past the buffer is drawn around the part that fits.
    Block().borders(Borders::ALL).render(Rect(1, 0, 9, 9), small);
    expect_picture(small, {"┘┌┐", " └┘"});
    // With a width and height of 1, removing two border cells leaves nothing inside.
    EXPECT_TRUE(Block().borders(Borders::ALL).inner(Rect(0, 0, 1, 1)).is_empty());
}

TEST(ParagraphTest, SpansAlignmentAndCutting) {
    struct Case {
        const char* name;
        Paragraph paragraph;
        std::vector<std::string> picture;
    };
    // Worked widths for the 12-cell area: "  Equity --     BP " is 19 cells, so 11 cells show plus
    // "…"; right-aligned "abcdefghijklmnop" keeps its last 12 cells; "株式会社ABCDE" is 8+5=13 cells,
    // so half of 株 is cut off and becomes a blank.
    Case cases[] = {
        {"left, cut at the edge", Paragraph(Line{Span("  Equity "), Span("--", Style().bold()), Span("     BP ")}),
         {"  Equity --… ", "             "}},
        {"left, only trailing blanks cut: no mark", Paragraph(Line{Span("  Equity "), Span("--     ")}),
         {"  Equity --  ", "             "}},
        {"right aligned", Paragraph(Line("v0.9 ")).alignment(Alignment::Right), {"       v0.9  ", "             "}},
        {"right aligned, too wide keeps the end",
         Paragraph(Line{Span("abc"), Span("defghijklmnop")}).alignment(Alignment::Right),
         {"efghijklmnop ", "             "}},
        {"lines beyond the height are dropped", Paragraph(std::vector<Line>{Line("one"), Line(""), Line("three")}),
         {"one          ", "             "}},
        {"wide characters counted in cells", Paragraph(Line{Span("株式"), Span("会社ABC")}),
         {"株式会社ABC  ", "             "}},
        {"a wide character past the edge is left out, with what follows; the cut shows",
         Paragraph(Line{Span("ABCDEFGHIJK"), Span("株"), Span("x")}), {"ABCDEFGHIJK… ", "             "}},
        {"right aligned wide text", Paragraph(Line("株式 ")).alignment(Alignment::Right),
         {"       株式  ", "             "}},
        {"right aligned, too wide, a cut wide character leaves a blank",
         Paragraph(Line{Span("株式会社"), Span("ABCDE")}).alignment(Alignment::Right),
         {" 式会社ABCDE ", "             "}},
    };
    // The paragraph area is one row shorter than the buffer and one cell short
    // of the right edge.
    for (auto& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        Buffer buf(Rect(0, 0, 13, 2));
        c.paragraph.render(Rect(0, 0, 12, 1), buf);
        expect_picture(buf, c.picture);
    }
}

// Paragraphs drawn over each other: the later one wins cell by cell, its
// blanks included. (The footer keeps its version clear of the status itself.)
TEST(ParagraphTest, RightAlignedLineDrawnOverAnother) {
    Buffer buf(Rect(0, 0, 60, 1));
    const Rect row(0, 0, 60, 1);
    Paragraph(Line{Span(" Refreshed ", Style().fg(Color::White).bg(Color::DarkGray)),
                   Span("  c:connect  Esc:config  q:quit", Style().fg(Color::Gray))})
        .render(row, buf);
    // The version text is 20 cells wide, so right alignment starts it at column 60-20=40, over the
    // end of "q:quit".
    Paragraph(Line(Span("v0.9.310 (0c07a68b) ", Style().fg(Color::DarkGray)))).alignment(Alignment::Right).render(row, buf);
    expect_picture(buf, {" Refreshed   c:connect  Esc:config  q:quv0.9.310 (0c07a68b) "});
    EXPECT_EQ(buf.at(0, 0).bg, Color::DarkGray);
    EXPECT_EQ(buf.at(10, 0).fg, Color::White);
    // Cell 11 starts the second span, which sets no background.
    EXPECT_EQ(buf.at(11, 0).bg, Color::Reset);
    EXPECT_EQ(buf.at(13, 0).fg, Color::Gray);
    // Column 40 is the first cell of the version text, drawn last.
    EXPECT_EQ(buf.at(40, 0).fg, Color::DarkGray);
}

// The 8-wide box leaves 6 cells: " 株式" takes 5 of them and "…" the last.
TEST(BlockTest, WideTitleIsCutBeforeTheCorner) {
    Buffer buf(Rect(0, 0, 8, 2));
    Block().borders(Borders::ALL).title(" 株式会社 ").render(Rect(0, 0, 8, 2), buf);
    expect_picture(buf, {"┌ 株式…┐", "└──────┘"});
}

TEST(ClearTest, BlanksOnlyItsArea) {
    Buffer buf(Rect(0, 0, 5, 3));
    // Fills every cell with a styled "#" so the test can tell which cells the clear reset.
    for (std::uint16_t y = 0; y < 3; ++y) buf.set_string(0, y, "#####", Style().fg(Color::Red).bg(Color::Blue).bold());
    // The area is 5 rows high but the buffer has 3, so only rows 1-2, columns 1-3 are cleared.
    Clear().render(Rect(1, 1, 3, 5), buf);
    expect_picture(buf, {"#####", "#   #", "#   #"});
    // A cleared cell equals a default Cell, with its style gone as well as its character.
    EXPECT_EQ(buf.at(2, 1), Cell{});
    EXPECT_EQ(buf.at(0, 1).bg, Color::Blue);
}

}  // namespace
}  // namespace velquor::ui
