#include "program/visible_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(VisibleText, ControlsAndStrayBytesBecomeEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, line breaks\nand\ttabs stay", "plain text, line breaks\nand\ttabs stay"},
        {std::string("a\0b", 3), "a\\u{0}b"},
        {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
        {"\x1b[2J\r\x7f", "\\u{1b}[2J\\u{d}\\u{7f}"},
        {"csi \xc2\x9b" "31m, nel \xc2\x85", "csi \\u{9b}31m, nel \\u{85}"},
        {"k\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0", "k\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
        {"latin-1 \xe4, cut \xe2\x82, lone \x80, overlong \xc0\xaf",
         "latin-1 \\xe4, cut \\xe2\\x82, lone \\x80, overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(visible_text(in), want) << want;
}

}  // namespace
}  // namespace velquor
