/*
 * Checks trim_white_space and trim_white_space_end on ASCII and Unicode white space, and on
 * invisible characters and broken UTF-8 that must be kept.
 */
#include "ui/white_space.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velquor::ui {
namespace {

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
    const struct {
        const char* name;
        std::string text;
        std::string trimmed;
        std::string end_trimmed;
    } cases[] = {
        {"ascii blanks", " \t AAPL \r\n", "AAPL", " \t AAPL"},
        {"no-break spaces", "\u00a0AAPL\u00a0", "AAPL", "\u00a0AAPL"},
        {"other spaces", "\u2002\u3000x y\u202f\u205f\u1680\u0085", "x y", "\u2002\u3000x y"},
        {"separators", "\u2028a\u2029", "a", "\u2028a"},
        {"inner blanks stay", "a\u00a0b", "a\u00a0b", "a\u00a0b"},
        {"only blanks", "\u00a0 \u3000", "", ""},
        {"empty", "", "", ""},
        // Not white space: zero width space, word joiner, a lone byte of
        // a no-break space, a cut sequence.
        {"zero width characters are not white space", "\u200bA\u2060", "\u200bA\u2060", "\u200bA\u2060"},
        {"lone continuation byte", "A\xa0", "A\xa0", "A\xa0"},
        {"cut sequence", "\xe3\x80", "\xe3\x80", "\xe3\x80"},
        {"invalid lead before a blank", "\xff ", "\xff", "\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only whole, valid white-space characters are trimmed: a lone a0 byte is not a no-break
        // space, and in the last case only the trailing ASCII blank goes while the invalid byte
        // stays.
        EXPECT_EQ(trim_white_space(c.text), c.trimmed);
        EXPECT_EQ(trim_white_space_end(c.text), c.end_trimmed);
    }
}

}  // namespace
}  // namespace velquor::ui
