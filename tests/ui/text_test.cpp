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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buf(Rect(0, 0, 20, 1));
        const auto end = buf.set_string(0, 0, c.input, {});
        const std::size_t shown_width = text_width(c.shown);
        EXPECT_EQ(end, shown_width);
        EXPECT_EQ(text_width(c.input), shown_width);
        EXPECT_EQ(buf.line_text(0), c.shown + std::string(20 - shown_width, ' '));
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
            const char32_t s = cell.symbol;
            ASSERT_TRUE(s >= 0x20 && !(s >= 0x7F && s <= 0x9F) && s <= 0x10FFFF && !(s >= 0xD800 && s <= 0xDFFF))
                << "round " << round << " symbol " << static_cast<unsigned long>(s);
        }
    }
}

TEST(TextTest, WritingStopsAtTheEdgeAndPatchesStyle) {
    Buffer buf(Rect(2, 1, 6, 2));
    buf.at(5, 1).fg = Color::Red;
    buf.at(5, 1).bold = true;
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
