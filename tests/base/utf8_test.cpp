/*
 * Checks the UTF-8 helpers against one table. The table records how utf8_step_at splits a text
 * into well-formed sequences and maximal invalid subparts, what utf8_lossy makes of it, and
 * whether is_valid_utf8 accepts it. For a well-formed first sequence, it also checks that decoding
 * and re-encoding give back the same bytes. utf8_lossy is expected to emit one ff sequence per
 * invalid step.
 */
#include "velquor/utf8.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// The steps through a text: the size of each well-formed sequence or maximal
// invalid subpart, and whether it is well-formed.
std::vector<std::pair<std::size_t, bool>> steps(std::string_view text) {
    std::vector<std::pair<std::size_t, bool>> out;
    // The loop advances by each step's size, so utf8_step_at must return at least 1 inside the
    // text or the loop would never end.
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = utf8_step_at(text, i);
        out.emplace_back(step.size, step.valid);
        i += step.size;
    }
    return out;
}

TEST(Utf8, OneTableForWellFormedSequencesAndInvalidSubparts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::size_t, bool>> steps;
        std::string lossy;
        // Holds 0 for rows that start invalid, and is only read when the first step is
        // well-formed.
        char32_t first;  // code point of the first step when well-formed
    };
    const std::string ff = "\xEF\xBF\xBD";
    // A truncated sequence is one invalid step over all its bytes (2 for the 'cut before ascii'
    // row). Overlong, surrogate and out-of-range forms instead split into one-byte steps.
    const Case cases[] = {
        {"ascii", "A", {{1, true}}, "A", U'A'},
        {"two bytes", "\xc3\xa9", {{2, true}}, "\xc3\xa9", U'\u00e9'},
        {"three bytes", "\xe2\x82\xac", {{3, true}}, "\xe2\x82\xac", U'\u20ac'},
        {"four bytes", "\xf0\x9f\x98\x80", {{4, true}}, "\xf0\x9f\x98\x80", U'\U0001F600'},
        {"highest", "\xf4\x8f\xbf\xbf", {{4, true}}, "\xf4\x8f\xbf\xbf", U'\U0010FFFF'},
        {"lone continuation", "\x80" "A", {{1, false}, {1, true}}, ff + "A", 0},
        {"invalid lead", "\xff\xc0\xc1", {{1, false}, {1, false}, {1, false}}, ff + ff + ff, 0},
        {"overlong two bytes", "\xc0\xaf", {{1, false}, {1, false}}, ff + ff, 0},
        {"overlong three bytes", "\xe0\x9f\x80", {{1, false}, {1, false}, {1, false}}, ff + ff + ff, 0},
        {"surrogate", "\xed\xa0\x80", {{1, false}, {1, false}, {1, false}}, ff + ff + ff, 0},
        {"last before surrogates", "\xed\x9f\xbf", {{3, true}}, "\xed\x9f\xbf", U'\uD7FF'},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", {{1, false}, {1, false}, {1, false}, {1, false}}, ff + ff + ff + ff, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {{1, false}, {1, false}, {1, false}, {1, false}}, ff + ff + ff + ff, 0},
        {"cut before ascii", "\xe2\x82" "A", {{2, false}, {1, true}}, ff + "A", 0},
        {"cut at the end", "\xf0\x9f\x98", {{3, false}}, ff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(steps(c.text), c.steps);
        EXPECT_EQ(utf8_lossy(c.text), c.lossy);
        // A text counts as valid exactly when lossy conversion changed nothing, so no separate
        // validity column is needed.
        const bool all_valid = c.lossy == c.text;
        EXPECT_EQ(is_valid_utf8(c.text), all_valid);
        // utf8_sequence_at should give the length of a well-formed sequence at the offset, and 0
        // when the start is invalid.
        EXPECT_EQ(utf8_sequence_at(c.text, 0), c.steps[0].second ? c.steps[0].first : 0);
        if (c.steps[0].second) {
            EXPECT_EQ(utf8_decode(std::string_view(c.text).substr(0, c.steps[0].first)), c.first);
            std::string encoded;
            // Encoding the decoded code point must reproduce the original bytes of the first step.
            append_utf8(encoded, c.first);
            EXPECT_EQ(encoded, c.text.substr(0, c.steps[0].first));
        }
    }
}

}  // namespace
}  // namespace velquor
