#include "message_cut.hpp"

#include <string>

#include <gtest/gtest.h>

#include "push_cases.hpp"

namespace velquor {
namespace {

// The reference: units counted from the start, one character at a time.
std::optional<std::size_t> slow_end(const std::string& text, std::size_t from, std::size_t units) {
    for (std::size_t e = from; e <= text.size(); ++e) {
        const bool boundary = e == text.size() || (static_cast<unsigned char>(text[e]) & 0xC0) != 0x80;
        const std::size_t count = push_test::utf16_length(std::string_view(text).substr(from, e - from));
        if (count == units && boundary) return e;
        if (count > units) return std::nullopt;
    }
    return std::nullopt;
}

TEST(Utf16Units, AgreesWithCountingEveryCharacter) {
    // Long enough to cross many checkpoints, with characters of every width
    // standing across their boundaries.
    std::string text;
    const std::string pieces[] = {"a", "é", "€", "🚀", "|", "トヨタ", "𝔗", "bc", "\x80", "\xf0"};
    for (int i = 0; i < 150; ++i) text += pieces[(i * 7) % std::size(pieces)];
    const Utf16Units units(text);
    for (std::size_t from = 0; from <= text.size(); from += 3) {
        EXPECT_EQ(units.before(from), push_test::utf16_length(std::string_view(text).substr(0, from))) << from;
        for (std::size_t n : {0, 1, 2, 3, 5, 17, 64, 65, 200}) EXPECT_EQ(units.end(from, n), slow_end(text, from, n)) << from << " " << n;
    }
}

TEST(Utf16Units, AsciiAndPairs) {
    const Utf16Units ascii("0123456789");
    EXPECT_EQ(ascii.end(2, 8), 10u);
    EXPECT_EQ(ascii.end(2, 9), std::nullopt);
    EXPECT_EQ(ascii.before(7), 7u);

    const Utf16Units rocket("x🚀y");  // the rocket is a surrogate pair: two units
    EXPECT_EQ(rocket.end(0, 1), 1u);
    EXPECT_EQ(rocket.end(0, 2), std::nullopt);  // inside the pair
    EXPECT_EQ(rocket.end(0, 3), 5u);
    EXPECT_EQ(rocket.end(0, 4), 6u);
}

TEST(MessageCutter, PrefixesThatAgreeWithTheFrame) {
    struct Case {
        std::string frame;
        std::size_t at;
        std::optional<std::string> message;
    } cases[] = {
        {"3|abc", 0, "abc"},
        {"3|abc2|de", 0, "abc"},
        {"3|abc2|de", 5, "de"},
        {"0|", 0, ""},
        {"0|1|x", 0, ""},
        {"3|abcd", 0, std::nullopt},        // ends inside a message
        {"3|{a}12|abcdefghijkl", 0, "{a}"},
        {"4|{a}12|abcdefghijkl", 0, std::nullopt},  // ends inside the next length's digits
        {"4|abc12|abcdefghijk", 0, "abc1"},          // digits after other text are the message's
        {"3|abc|", 0, std::nullopt},        // followed by no length
        {"4|abc", 0, std::nullopt},         // longer than the frame
        {"|abc", 0, std::nullopt},
        {"x3|abc", 0, std::nullopt},
        {"000000003|abc", 0, "abc"},
        {"0000000003|abc", 0, std::nullopt},  // ten digits
        {"2|é€", 0, "é€"},
        {"2|🚀", 0, "🚀"},
        {"1|🚀", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        MessageCutter cutter(c.frame);
        const auto cut = cutter.cut(c.at);
        EXPECT_EQ(cut ? std::optional<std::string>(cut->text) : std::nullopt, c.message) << c.frame;
        if (cut) {
            EXPECT_EQ(cut->next, static_cast<std::size_t>(cut->text.data() - c.frame.data()) + cut->text.size());
        }
    }
}

TEST(MessageCutter, ResyncFindsTheNextPrefixThatAgrees) {
    const std::string id = "0ee6d4a6-5c9e-4a5b-9d3a-000000000002";
    struct Case {
        std::string frame;
        std::size_t after;
        std::size_t at;  // the frame's size when there is none
    } cases[] = {
        {"7|{ab}2|{}", 0, 6},      // right after the end of a message
        {"9|{ab} 2|{}", 0, 7},
        {"9|x|2|{}", 0, 4},        // after a '|'
        {"9|\"x\"2|ab", 0, 5},     // after the end of a string
        {"9|ab2|{}", 0, 8},        // glued to text: none
        {"9|{ab}2|{}xx", 0, 12},   // the prefix there ends inside the text: none
        {"9|{ab}12|{}", 0, 11},    // "12" does not agree; its last digit alone is no prefix
        {"9|{a}5|{}3|abc", 0, 9},  // the first candidate does not agree, the second does
        {"1|{a}1|{1|b", 0, 5},     // "1|{" is followed by "1|b": a prefix
        {"5|2|ab", 0, 2},
        {"5|2|ab", 2, 6},          // only after `after`
        {"3|{a}", 0, 5},
        {"", 0, 0},
        // Digits that end a tracking id start nothing, though "2|ab" would agree.
        {"9|" + id + "|ab", 0, 41},
        {"x|0000000000002|ab", 0, 18},  // nine digits at most, and none inside a longer run
        {"0000000000002|ab", 0, 16},   // the digits of the prefix that failed
    };
    for (const Case& c : cases) {
        MessageCutter cutter(c.frame);
        EXPECT_EQ(cutter.resync(c.after), c.at) << c.frame;
    }
}

}  // namespace
}  // namespace velquor
