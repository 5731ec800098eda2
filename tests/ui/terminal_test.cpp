/*
 * Drives Terminal::draw into byte sinks and checks the exact escape bytes: only cells changed
 * since the last frame are written, with cursor moves and pen changes kept small. append_diff is
 * tested directly on two Buffers. Other tests cover how resize, clear and a failed write make the
 * next draw repaint in full, and that text holding control bytes cannot put any into the output
 * beyond the writer's own cursor moves and pens.
 */
#include "ui/diff_writer.hpp"
#include "ui/paragraph.hpp"
#include "ui/terminal.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace velquor::ui {
namespace {

// Draws one line of text at (x, y) in the given style.
auto text_at(std::uint16_t x, std::uint16_t y, std::string text, Style style = {}) {
    // Captures by value, so the returned callable keeps its own copy of the text after text_at
    // returns.
    return [=](Frame& f) { f.buffer().set_string(x, y, text, style); };
}

TEST(TerminalTest, ChangedCellsOnly) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        Style style;
        std::string bytes;
    };
    // Text starts at (2,2), which is 1-based row 3, column 3. For 101.25 to 101.35 index 9
    // changes, so the move is to column 3+9=12; in 101.25 to 102.35 the unchanged '.' between two
    // changes is rewritten, giving 2.3 from column 5.
    const Case cases[] = {
        {"nothing changed writes nothing", "AAPL 101.25", "AAPL 101.25", {}, ""},
        {"one cell", "AAPL 101.25", "AAPL 101.35", {}, "\x1b[3;12H\x1b[0m3"},
        {"one run of cells", "AAPL 101.25", "AAPL 101.50", {}, "\x1b[3;12H\x1b[0m50"},
        {"short unchanged gap rewritten instead of a jump", "101.25", "102.35", {}, "\x1b[3;5H\x1b[0m2.3"},
        {"two runs, one move each", "AAPL 101.25", "AAPX 101.26", {}, "\x1b[3;6H\x1b[0mX\x1b[3;13H6"},
        {"styled cell, pen reset after", "BUY", "BUT", Style().fg(Color::Green).bold(), "\x1b[3;5H\x1b[0;32;1mT\x1b[0m"},
        {"colours by name", "x", "y", Style().fg(Color::White).bg(Color::DarkGray), "\x1b[3;3H\x1b[0;97;100my\x1b[0m"},
        {"non-ASCII cell, next placed explicitly", "ab", "—c", {}, "\x1b[3;3H\x1b[0m\xe2\x80\x94\x1b[3;4Hc"},
        {"wide characters, their right halves never written", "", "株式AB", {},
         "\x1b[3;3H\x1b[0m株\x1b[3;5H式\x1b[3;7HAB"},
        {"wide character over two narrow ones", "ab", "株", {}, "\x1b[3;3H\x1b[0m株"},
        {"two narrow ones over a wide character", "株", "ab", {}, "\x1b[3;3H\x1b[0mab"},
        {"unchanged wide character, changed neighbour", "株a", "株b", {}, "\x1b[3;5H\x1b[0mb"},
        {"mark written with its letter", "e", "e\u0301", {}, "\x1b[3;3H\x1b[0me\u0301"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringSink sink;
        Terminal term(sink, {20, 4});
        ASSERT_TRUE(term.draw(text_at(2, 2, c.before, c.style)));
        // Drop the first frame's bytes so only the second draw's diff is compared.
        sink.bytes.clear();
        ASSERT_TRUE(term.draw(text_at(2, 2, c.after, c.style)));
        EXPECT_EQ(sink.bytes, c.bytes);
    }
}

TEST(TerminalTest, PenChangesOnlyWhatDiffers) {
    Buffer before(Rect(0, 0, 4, 1)), after(Rect(0, 0, 4, 1));
    after.set_string(0, 0, "a", Style().fg(Color::Red).bold());
    after.set_string(1, 0, "b", Style().fg(Color::Red).bg(Color::Blue).bold());
    after.set_string(2, 0, "c", Style().fg(Color::Red).bg(Color::Blue));
    after.set_string(3, 0, "d", {});
    std::string out;
    append_diff(before, after, out);
    // The first pen resets with 0; later ones send only what differs: 44 adds the blue background,
    // 22 drops bold, and 39;49 return foreground and background to default.
    EXPECT_EQ(out, "\x1b[1;1H\x1b[0;31;1ma\x1b[44mb\x1b[22mc\x1b[39;49md");
}

TEST(TerminalTest, GapInAnotherPenIsJumpedOver) {
    Buffer before(Rect(0, 0, 3, 1)), after(Rect(0, 0, 3, 1));
    for (Buffer* b : {&before, &after}) b->set_string(1, 0, "-", Style().bold());
    after.set_string(0, 0, "x", {});
    after.set_string(2, 0, "y", {});
    std::string out;
    append_diff(before, after, out);
    // The unchanged '-' has a different pen from its neighbours, so it is skipped with a cursor
    // move to column 3 rather than rewritten.
    EXPECT_EQ(out, "\x1b[1;1H\x1b[0mx\x1b[1;3Hy");
}

TEST(TerminalTest, ResizeClearsAndRepaintsEverything) {
    StringSink sink;
    Terminal term(sink, {10, 2});
    ASSERT_TRUE(term.draw(text_at(0, 0, "hello")));
    ASSERT_TRUE(term.resize({6, 3}));
    EXPECT_EQ(term.size(), (Size{6, 3}));
    sink.bytes.clear();
    ASSERT_TRUE(term.draw(text_at(0, 0, "hello")));
    // The screen was cleared, so the same text is written again whole.
    EXPECT_EQ(sink.bytes, "\x1b[1;1H\x1b[0mhello");
    // After resize the last frame has the new 6x3 size, blank except for the drawn text.
    EXPECT_EQ(term.last_frame().lines(), (std::vector<std::string>{"hello ", "      ", "      "}));

    sink.bytes.clear();
    ASSERT_TRUE(term.clear());
    ASSERT_TRUE(term.draw(text_at(0, 0, "hello")));
    // clear() resets the pen and erases the screen before the next draw, which then writes the
    // text in full.
    EXPECT_EQ(sink.bytes, "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0mhello");
}

TEST(TerminalTest, FailedWriteRepaintsEverythingNextTime) {
    struct FlakySink final : ByteSink {
        bool fail = false;
        std::string bytes;
        IoResult write(std::string_view b) override {
            if (fail) return velquor::unexpected(IoError{"write: broken pipe"});
            bytes.append(b);
            return {};
        }
    } sink;
    Terminal term(sink, {4, 1});
    ASSERT_TRUE(term.draw(text_at(0, 0, "ab")));
    sink.fail = true;
    const auto failed = term.draw(text_at(0, 0, "ac"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "write: broken pipe");
    sink.fail = false;
    sink.bytes.clear();
    ASSERT_TRUE(term.draw(text_at(0, 0, "ac")));
    // After the failed draw, the next one writes the whole 4-cell row, blanks included, not just
    // the changed c.
    EXPECT_EQ(sink.bytes, "\x1b[1;1H\x1b[0mac  ");
}

TEST(TerminalTest, OutputHoldsNoControlCharactersBeyondItsOwnSequences) {
    std::string hostile;
    // Every byte value, then escape and control sequences and U+202E, split below into four lines
    // that fit the 80x6 terminal.
    for (int b = 0; b < 256; ++b) hostile.push_back(static_cast<char>(b));
    hostile += "\x1b]0;pwned\x07\x1b[2J\xc2\x9b" "31m\xe2\x80\xae";
    StringSink sink;
    Terminal term(sink, {80, 6});
    ASSERT_TRUE(term.draw([&](Frame& f) {
        Paragraph(std::vector<Line>{Line(hostile.substr(0, 80)), Line(hostile.substr(80, 80)),
                                    Line(hostile.substr(160, 96)), Line(hostile.substr(256))})
            .render(f.area(), f.buffer());
    }));
    // Remove the cursor moves and pens we write ourselves; nothing that a
    // console acts on may remain.
    const std::string rest = std::regex_replace(sink.bytes, std::regex("\x1b\\[[0-9;]*[Hm]"), "");
    // Besides C0 bytes and DEL, C1 controls encoded in UTF-8 as C2 followed by 80..9F must not
    // appear.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const auto b = static_cast<unsigned char>(rest[i]);
        ASSERT_FALSE(b < 0x20 || b == 0x7F) << "byte " << int(b) << " at " << i;
        if (b == 0xC2 && i + 1 < rest.size()) {
            const auto next = static_cast<unsigned char>(rest[i + 1]);
            ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
        }
    }
    // The bidi override must be gone from the output.
    EXPECT_EQ(rest.find("\xe2\x80\xae"), std::string::npos);
    EXPECT_NE(rest.find("pwned"), std::string::npos);  // the harmless text still shows
}

}  // namespace
}  // namespace velquor::ui
