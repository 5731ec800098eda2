/*
 * Writes text into Buffers with set_string, set_stringn, set_line_ellipsis and clear, and checks
 * the resulting cells against text_width. Cases cover replacing unprintable or malformed input
 * with U+FFFD, two-cell wide characters and their continuation cells, combining marks kept with
 * the letter before them, and ellipsis cuts. expect_wide_characters_whole is the shared invariant
 * check, run after targeted overwrites, after thousands of seeded random writes and clears, and
 * after every cut.
 */
#include "ui/buffer.hpp"
#include "ui/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velquor::ui {
namespace {

struct TextCase {
    const char* name;
    std::string input;
    std::string shown;
};

// What a row shows for texts that come from a server.
TEST(TextTest, OnlyPrintableCharactersReachTheCells) {
    // Malformed sequences become one replacement per byte (three for the three-byte overlong
    // case), while a valid prefix cut short becomes one; forbidden code points such as U+202E or
    // U+200B are replaced whole. Each replacement takes one cell.
    const TextCase cases[] = {
        {"ascii", "AAPL 101.25", "AAPL 101.25"},
        {"program symbols", "— × → ½ ↑↓ ▌ ● ·", "— × → ½ ↑↓ ▌ ● ·"},
        {"tab and newline", "a\tb\nc", "a�b�c"},
        {"escape sequence", "\x1b[2Jx", "�[2Jx"},
        {"nul", std::string("a\0b", 3), "a�b"},
        {"del", "a\x7f" "b", "a�b"},
        {"c1 as code point", "a\xc2\x85" "b\xc2\x9b" "c", "a�b�c"},
        {"lone continuation", "a\x80" "b", "a�b"},
        {"invalid lead", "\xff\xfe", "��"},
        {"truncated at end", "x\xe2\x82", "x�"},
        {"truncated before ascii", "\xe2\x82z", "�z"},
        {"overlong slash", "\xc0\xaf", "��"},
        {"overlong three bytes", "\xe0\x80\xaf", "���"},
        {"surrogate", "\xed\xa0\x80", "���"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "����"},
        {"four-byte ok", "\xf0\x9f\x93\x88", "\xf0\x9f\x93\x88"},
        {"bidi override", "AB\xe2\x80\xae" "CD", "AB�CD"},
        {"zero width space", "A\xe2\x80\x8b" "B", "A�B"},
        {"byte order mark", "\xef\xbb\xbf" "A", "�A"},
        {"zero width joiner", "A\u200dB", "A�B"},
        {"arabic letter mark", "A\u061cB", "A�B"},
        {"invisible tag", "A\U000e0041B", "A�B"},
        {"soft hyphen", "A\u00adB", "A�B"},
        {"line separator", "A\u2028B", "A�B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buf(Rect(0, 0, 20, 1));
        const auto end = buf.set_string(0, 0, c.input, {});
        // text_width of the raw input must equal the width of what is shown, so measuring and
        // drawing agree; set_string returns the column after the last cell it wrote.
        const std::size_t shown_width = text_width(c.shown);
        EXPECT_EQ(end, shown_width);
        EXPECT_EQ(text_width(c.input), shown_width);
        EXPECT_EQ(buf.line_text(0), c.shown + std::string(20 - shown_width, ' '));
    }
}

struct WidthCase {
    const char* name;
    std::string input;
    std::size_t cells;
    std::string row;  // what a 12-cell row then shows
};

// Cells per character: East Asian wide and emoji take two, marks join the
// character before them.
TEST(TextTest, WideCharactersTakeTwoCellsAndMarksJoin) {
    const WidthCase cases[] = {
        {"company name", "株式会社ABC", 11, "株式会社ABC "},
        {"fullwidth letters", "ＡＢ", 4, "ＡＢ        "},
        {"emoji", "up 😀", 5, "up 😀       "},
        {"emoji with skin tone", "\U0001F44D\U0001F3FD!", 3, "\U0001F44D\U0001F3FD!         "},
        {"flag of two regional indicators", "\U0001F1EF\U0001F1F5", 2, "\U0001F1EF\U0001F1F5          "},
        {"decomposed accent", "Cafe\u0301", 4, "Cafe\u0301        "},
        {"two marks on one letter", "e\u0323\u0302x", 2, "e\u0323\u0302x          "},
        {"marks past the second are dropped", "a\u0301\u0302\u0303\u0304b", 2, "a\u0301\u0302b          "},
        {"mark with nothing before it sits on a blank", "\u0301A", 2, " \u0301A          "},
        {"mark after a control character", "\t\u0301", 2, "� \u0301          "},
        {"program symbols stay narrow", "—▌●·×→", 6, "—▌●·×→      "},
        {"wide character cut at the row's end", "ABCDEFGHIJK株", 13, "ABCDEFGHIJK "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_width(c.input), c.cells);
        Buffer buf(Rect(0, 0, 12, 1));
        const std::size_t end = buf.set_string(0, 0, c.input, {});
        // The end column is the width capped at 12, one less when a wide character is left out at
        // the edge: 13 gives 12-1=11.
        EXPECT_EQ(end, std::min<std::size_t>(c.cells, 12) - (c.cells > 12 ? 1 : 0));
        EXPECT_EQ(buf.line_text(0), c.row);
    }
}

// A wide character's right half is a continuation cell; it holds no text.
TEST(TextTest, WideCharacterCells) {
    Buffer buf(Rect(0, 0, 6, 1));
    buf.set_string(0, 0, "株A", Style().fg(Color::Red));
    EXPECT_EQ(buf.at(0, 0).symbol, U'株');
    // The left cell holds the character with width 2; the right one is a continuation that still
    // takes the text's style.
    EXPECT_EQ(buf.at(0, 0).width, 2);
    EXPECT_TRUE(buf.at(1, 0).is_continuation());
    EXPECT_EQ(buf.at(1, 0).fg, Color::Red);
    EXPECT_EQ(buf.at(2, 0).symbol, U'A');
}

// After any mix of writes and clears, no half of a wide character is left.
void expect_wide_characters_whole(const Buffer& buf, const std::string& trace) {
    const Rect a = buf.area();
    for (std::uint16_t y = a.y; y < a.bottom(); ++y) {
        for (std::uint16_t x = a.x; x < a.right(); ++x) {
            const Cell& c = buf.at(x, y);
            // A width-2 cell must have a continuation right after it, and a continuation must
            // follow a width-2 cell; in the last column next_continues is false, so a wide
            // character may never sit there.
            const bool next_continues = x + 1 < a.right() && buf.at(x + 1, y).is_continuation();
            ASSERT_EQ(c.width == 2, next_continues) << trace << " at " << x << "," << y;
            if (c.is_continuation()) {
                ASSERT_TRUE(x > a.x && buf.at(x - 1, y).width == 2) << trace;
            }
        }
    }
}

TEST(TextTest, OverwritingHalfAWideCharacterLeavesBlanks) {
    struct Case {
        const char* name;
        std::uint16_t x;
        std::string text;
        std::string row;
    };
    // The row starts as 株 at 0..1, 株 at 2..3 and 式 at 4..5; writing over either half of the middle
    // 株 blanks its other half.
    const Case cases[] = {
        {"narrow over the left half", 2, "x", "株x 式"},
        {"narrow over the right half", 3, "x", "株 x式"},
        {"wide over two halves", 3, "会", "株 会 "},
        {"wide over a right half and a narrow", 1, "会", " 会 式"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buf(Rect(0, 0, 6, 1));
        buf.set_string(0, 0, "株株式", {});
        buf.set_string(c.x, 0, c.text, {});
        EXPECT_EQ(buf.line_text(0), c.row);
        expect_wide_characters_whole(buf, c.name);
    }

    // A cleared area that cuts a wide character blanks its other half.
    Buffer buf(Rect(0, 0, 6, 2));
    buf.set_string(0, 0, "A株B株", {});
    // In A株B株 the wide characters sit at 1..2 and 4..5; clearing x 2..4 cuts both, so cells 1 and
    // 5 are blanked too.
    buf.clear(Rect(2, 0, 3, 1));
    EXPECT_EQ(buf.line_text(0), "A     ");
    expect_wide_characters_whole(buf, "clear");
}

TEST(TextTest, RandomWritesKeepWideCharactersWhole) {
    const char* pieces[] = {"株", "A", "😀", "e\u0301", "—", "\x01", "\U0001F1EF\U0001F1F5", "  ", "ｘ"};
    // Seeded so any failing round repeats; x from 0 to 12 and y from 0 to 4 reach past the area's
    // x 3..11 and y 1..3 on every side.
    std::mt19937 rng(11);
    Buffer buf(Rect(3, 1, 9, 3));
    for (int round = 0; round < 3000; ++round) {
        const auto x = static_cast<std::uint16_t>(rng() % 13);
        const auto y = static_cast<std::uint16_t>(rng() % 5);
        // kind 0 clears a rectangle, 1 writes with an ellipsis, and 2..5 use set_stringn; the
        // widths from 0 to 7 include zero.
        const auto kind = rng() % 6;
        if (kind == 0) {
            buf.clear(Rect(x, y, static_cast<std::uint16_t>(rng() % 5), static_cast<std::uint16_t>(rng() % 3)));
        } else {
            std::string text;
            for (int n = static_cast<int>(rng() % 5); n > 0; --n) text += pieces[rng() % std::size(pieces)];
            if (kind == 1)
                buf.set_line_ellipsis(x, y, Line(text), rng() % 8);
            else
                buf.set_stringn(x, y, text, rng() % 8, {});
        }
        expect_wide_characters_whole(buf, "round " + std::to_string(round));
        // Stop at the first broken round instead of reporting every later one.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(TextTest, RandomBytesNeverLeaveControlCharactersInCells) {
    std::mt19937 rng(7);
    Buffer buf(Rect(0, 0, 64, 1));
    for (int round = 0; round < 2000; ++round) {
        std::string text(static_cast<std::size_t>(rng() % 48), '\0');
        for (auto& ch : text) ch = static_cast<char>(rng() % 256);
        buf.reset();
        buf.set_string(0, 0, text, {});
        for (const auto& cell : buf.cells()) {
            for (char32_t s : {cell.symbol, cell.marks[0], cell.marks[1]}) {
                // An unused mark slot holds 0 and is skipped; a 0 symbol is not.
                if (s == 0 && s != cell.symbol) continue;  // an unused mark slot
                // Rejected: C0, DEL and C1, anything past U+10FFFF, surrogates, U+200B..200F and
                // U+202A..202E.
                ASSERT_TRUE(s >= 0x20 && !(s >= 0x7F && s <= 0x9F) && s <= 0x10FFFF && !(s >= 0xD800 && s <= 0xDFFF) &&
                            !(s >= 0x200B && s <= 0x200F) && !(s >= 0x202A && s <= 0x202E))
                    << "round " << round << " code point " << static_cast<unsigned long>(s);
            }
        }
    }
}

// Text cut to its cell never loses characters silently: the last visible
// cell says so.
TEST(TextTest, CutTextEndsInAnEllipsis) {
    struct Case {
        const char* name;
        std::string text;
        std::uint16_t x;
        std::size_t max_width;
        std::string row;  // of an 8-cell buffer
        std::uint16_t end;
    };
    // ABCD株X is 7 cells for 6: 株 would need cells 4..5 and leave no room for the mark, so … goes
    // at 4 and the end is 5. A cut that drops only trailing blanks needs no mark. At x=4 the
    // buffer's edge leaves 4 of the 10 cells.
    const Case cases[] = {
        {"fits exactly", "ABCDEF", 0, 6, "ABCDEF  ", 6},
        {"one cell too many", "ABCDEFG", 0, 6, "ABCDE…  ", 6},
        {"long number", "1234567.0", 0, 6, "12345…  ", 6},
        {"wide character fits exactly", "ABCD株", 0, 6, "ABCD株  ", 6},
        {"wide character before the cut", "ABCDE株", 0, 6, "ABCDE…  ", 6},
        {"wide character would straddle the mark", "ABCD株X", 0, 6, "ABCD…   ", 5},
        {"all wide", "株式会社", 0, 5, "株式…   ", 5},
        {"one cell: the mark alone", "AB", 0, 1, "…       ", 1},
        {"one cell, wide text", "株", 0, 1, "…       ", 1},
        {"no cell: nothing", "AB", 0, 0, "        ", 0},
        {"only trailing blanks cut", "ABCD    ", 0, 6, "ABCD    ", 6},
        {"blank inside the cut", "ABCD  E", 0, 6, "ABCD …  ", 6},
        {"marks stay with their letter", "e\u0301e\u0301e\u0301", 0, 2, "e\u0301…      ", 2},
        {"the buffer's edge cuts too", "ABCDEFG", 4, 10, "    ABC…", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buf(Rect(0, 0, 8, 1));
        EXPECT_EQ(buf.set_line_ellipsis(c.x, 0, Line(c.text), c.max_width), c.end);
        EXPECT_EQ(buf.line_text(0), c.row);
        expect_wide_characters_whole(buf, c.name);
    }

    // The mark takes the style of the span it stands in for.
    const Style red = Style().fg(Color::Red), blue = Style().fg(Color::Blue);
    // With 4 cells the mark replaces the 4th character, D, so it takes the style of D's span:
    // blue, blue, then red when D lies inside ABCDE.
    for (const auto& [line, mark] : {std::pair{Line{Span("AB", red), Span("CDEF", blue)}, blue},
                                     std::pair{Line{Span("ABC", red), Span("DEF", blue)}, blue},
                                     std::pair{Line{Span("ABCDE", red), Span("F", blue)}, red}}) {
        Buffer buf(Rect(0, 0, 8, 1));
        buf.set_line_ellipsis(0, 0, line, 4);
        EXPECT_EQ(buf.line_text(0), "ABC…    ");
        EXPECT_EQ(buf.at(3, 0).fg, *mark.foreground);
        EXPECT_EQ(buf.at(0, 0).fg, Color::Red);
    }
}

TEST(TextTest, WritingStopsAtTheEdgeAndPatchesStyle) {
    // The area spans x 2..7 and y 1..2; the calls below write partly outside it.
    Buffer buf(Rect(2, 1, 6, 2));
    buf.at(5, 1).fg = Color::Red;
    buf.at(5, 1).bold = true;
    // set_stringn stops after 3 cells, ending at column 6; xyz at 6 has only cells 6 and 7, ending
    // at 8; text starting left of or below the area writes nothing and returns its start.
    EXPECT_EQ(buf.set_stringn(3, 1, "abcdefgh", 3, Style().bg(Color::Blue)), 6);
    EXPECT_EQ(buf.set_string(6, 2, "xyz", {}), 8);
    EXPECT_EQ(buf.set_string(1, 1, "off the left", {}), 1);
    EXPECT_EQ(buf.set_string(3, 3, "below", {}), 3);
    EXPECT_EQ(buf.lines(), (std::vector<std::string>{" abc  ", "    xy"}));
    // The text's style keeps what it does not set.
    EXPECT_EQ(buf.at(5, 1).fg, Color::Red);
    EXPECT_TRUE(buf.at(5, 1).bold);
    EXPECT_EQ(buf.at(5, 1).bg, Color::Blue);
    EXPECT_EQ(buf.at(6, 1).bg, Color::Reset);
}

}  // namespace
}  // namespace velquor::ui
