#include "velquor/text_escape.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velquor {
namespace {

// What a second log_text pass may change in text that is escaped already.
std::string escaped_again(const std::string& done) {
    std::string out;
    for (char ch : done) {
        if (ch == '\\') out += "\\\\";
        else if (ch == '\n') out += "\\u{a}";
        else if (ch == '\t') out += "\\u{9}";
        else out += ch;
    }
    return out;
}

TEST(TextEscape, EveryFormHidesTheSameCharactersItsOwnWay) {
    struct Case {
        std::string in;
        std::string log;      // log_text
        std::string visible;  // visible_text
        std::string debug;    // debug_quoted
        std::string config;   // config_quoted
        std::string plain;    // plain_quoted
    };
    const Case cases[] = {
        {"plain AAPL 1.5", "plain AAPL 1.5", "plain AAPL 1.5", R"("plain AAPL 1.5")", R"("plain AAPL 1.5")",
         R"("plain AAPL 1.5")"},
        {"", "", "", R"("")", R"("")", R"("")"},
        // Quotes are escaped by the quoted forms only, backslashes by all
        // forms but visible_text.
        {R"(q"b\n)", R"(q"b\\n)", R"(q"b\n)", R"("q\"b\\n")", R"("q\"b\\n")", R"("q\"b\\n")"},
        // Line breaks: short escapes in two quoted forms, kept by visible_text.
        {"a\nb\r\tc", "a\\u{a}b\\u{d}\\u{9}c", "a\nb\\u{d}\tc", R"("a\nb\r\tc")", R"("a\nb\r\tc")",
         R"("a\u{a}b\u{d}\u{9}c")"},
        {"ok\r\n[order] forged", "ok\\u{d}\\u{a}[order] forged", "ok\\u{d}\n[order] forged",
         R"("ok\r\n[order] forged")", R"("ok\r\n[order] forged")", R"("ok\u{d}\u{a}[order] forged")"},
        {std::string("a\0b", 3), "a\\u{0}b", "a\\u{0}b", R"("a\0b")", R"("a\u{0}b")", R"("a\u{0}b")"},
        // OSC 52 (clipboard), OSC 2 (title), CSI (clear screen), DEL.
        {"\x1b]52;c;cHduZWQ=\x07", "\\u{1b}]52;c;cHduZWQ=\\u{7}", "\\u{1b}]52;c;cHduZWQ=\\u{7}",
         R"("\u{1b}]52;c;cHduZWQ=\u{7}")", R"("\u{1b}]52;c;cHduZWQ=\u{7}")", R"("\u{1b}]52;c;cHduZWQ=\u{7}")"},
        {"\x1b]2;title\x1b\\", "\\u{1b}]2;title\\u{1b}\\\\", "\\u{1b}]2;title\\u{1b}\\", R"("\u{1b}]2;title\u{1b}\\")",
         R"("\u{1b}]2;title\u{1b}\\")", R"("\u{1b}]2;title\u{1b}\\")"},
        {"\x1b[2J\x7f", "\\u{1b}[2J\\u{7f}", "\\u{1b}[2J\\u{7f}", R"("\u{1b}[2J\u{7f}")", R"("\u{1b}[2J\u{7f}")",
         R"("\u{1b}[2J\u{7f}")"},
        // C1: CSI and NEL; the no-break space right after them is text.
        {"\xc2\x9b" "31m \xc2\x85 \xc2\xa0", "\\u{9b}31m \\u{85} \xc2\xa0", "\\u{9b}31m \\u{85} \xc2\xa0",
         "\"\\u{9b}31m \\u{85} \xc2\xa0\"", "\"\\u{9b}31m \\u{85} \xc2\xa0\"", "\"\\u{9b}31m \\u{85} \xc2\xa0\""},
        // Bidi overrides and isolates, line and paragraph separators.
        {"a\u202eb\u202ac\u2066d\u2069e", "a\\u{202e}b\\u{202a}c\\u{2066}d\\u{2069}e",
         "a\\u{202e}b\\u{202a}c\\u{2066}d\\u{2069}e", R"("a\u{202e}b\u{202a}c\u{2066}d\u{2069}e")",
         R"("a\u{202e}b\u{202a}c\u{2066}d\u{2069}e")", R"("a\u{202e}b\u{202a}c\u{2066}d\u{2069}e")"},
        // Bidi marks: left-to-right, right-to-left, Arabic letter mark.
        {"1\u200e2\u200f3\u061c4", "1\\u{200e}2\\u{200f}3\\u{61c}4", "1\\u{200e}2\\u{200f}3\\u{61c}4",
         R"("1\u{200e}2\u{200f}3\u{61c}4")", R"("1\u{200e}2\u{200f}3\u{61c}4")", R"("1\u{200e}2\u{200f}3\u{61c}4")"},
        {"x\u2028y\u2029z", "x\\u{2028}y\\u{2029}z", "x\\u{2028}y\\u{2029}z", R"("x\u{2028}y\u{2029}z")",
         R"("x\u{2028}y\u{2029}z")", R"("x\u{2028}y\u{2029}z")"},
        // Printable non-ASCII text is kept, its neighbours of the bidi block
        // and of the bidi marks too.
        {"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\u200d\u2010\u061b\u061d",
         "Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\u200d\u2010\u061b\u061d",
         "Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\u200d\u2010\u061b\u061d",
         "\"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\u200d\u2010\u061b\u061d\"",
         "\"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\u200d\u2010\u061b\u061d\"",
         "\"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\u200d\u2010\u061b\u061d\""},
        // Bytes that are not UTF-8, one escape each.
        {"latin-1 \xe4, cut \xe2\x82, lone \x80, overlong \xc0\xaf",
         "latin-1 \\xe4, cut \\xe2\\x82, lone \\x80, overlong \\xc0\\xaf",
         "latin-1 \\xe4, cut \\xe2\\x82, lone \\x80, overlong \\xc0\\xaf",
         R"("latin-1 \xe4, cut \xe2\x82, lone \x80, overlong \xc0\xaf")",
         R"("latin-1 \xe4, cut \xe2\x82, lone \x80, overlong \xc0\xaf")",
         R"("latin-1 \xe4, cut \xe2\x82, lone \x80, overlong \xc0\xaf")"},
        {"surrogate \xed\xa0\x80, past max \xf4\x90\x80\x80, \xff", "surrogate \\xed\\xa0\\x80, past max \\xf4\\x90\\x80\\x80, \\xff",
         "surrogate \\xed\\xa0\\x80, past max \\xf4\\x90\\x80\\x80, \\xff",
         R"("surrogate \xed\xa0\x80, past max \xf4\x90\x80\x80, \xff")",
         R"("surrogate \xed\xa0\x80, past max \xf4\x90\x80\x80, \xff")",
         R"("surrogate \xed\xa0\x80, past max \xf4\x90\x80\x80, \xff")"},
        // An escape-looking text from outside cannot pass for an escape,
        // except in visible_text, which keeps backslashes.
        {R"(\u{1b} \x41 \\)", R"(\\u{1b} \\x41 \\\\)", R"(\u{1b} \x41 \\)", R"("\\u{1b} \\x41 \\\\")",
         R"("\\u{1b} \\x41 \\\\")", R"("\\u{1b} \\x41 \\\\")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_text(c.in), c.log) << c.log;
        EXPECT_EQ(visible_text(c.in), c.visible) << c.log;
        EXPECT_EQ(debug_quoted(c.in), c.debug) << c.log;
        EXPECT_EQ(config_quoted(c.in), c.config) << c.log;
        EXPECT_EQ(plain_quoted(c.in), c.plain) << c.log;
        std::string appended = "[ws] ";
        append_log_text(appended, c.in);
        EXPECT_EQ(appended, "[ws] " + c.log);
        // A writer escapes whole lines that may hold escaped parts: the second
        // pass finds nothing hidden, only backslashes and visible_text's line
        // feeds and tabs.
        for (const std::string& done : {c.log, c.visible, c.debug, c.config, c.plain})
            EXPECT_EQ(log_text(done), escaped_again(done)) << "escaped twice: " << done;
        EXPECT_EQ(visible_text(c.visible), c.visible) << c.log;
        // A line built from escaped parts keeps them as they are.
        for (const std::string& done : {c.log, c.debug, c.config, c.plain})
            EXPECT_EQ(escaped_line_text(done), done) << "line of escaped parts: " << done;
    }
}

TEST(TextEscape, ALineOfEscapedPartsStillHidesWhatWasNotEscaped) {
    struct Case {
        std::string in;
        std::string line;
    };
    const Case cases[] = {
        {R"([state] id="A\t\"x" sym=\u{1b})", R"([state] id="A\t\"x" sym=\u{1b})"},
        {"sym=X\x1b[2J\r\n[state] forged\t", "sym=X\\u{1b}[2J\\u{d}\\u{a}[state] forged\\u{9}"},
        {"\u202e\u200f\xff \\", "\\u{202e}\\u{200f}\\xff \\"},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped_line_text(c.in), c.line) << c.line;
}

}  // namespace
}  // namespace velquor
