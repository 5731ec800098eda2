#include "velquor/text_escape.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velquor {
namespace {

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
        // Quotes and backslashes are escaped by the quoted forms only.
        {R"(q"b\n)", R"(q"b\n)", R"(q"b\n)", R"("q\"b\\n")", R"("q\"b\\n")", R"("q\"b\\n")"},
        // Line breaks: short escapes in two quoted forms, kept by visible_text.
        {"a\nb\r\tc", "a\\u{a}b\\u{d}\\u{9}c", "a\nb\\u{d}\tc", R"("a\nb\r\tc")", R"("a\nb\r\tc")",
         R"("a\u{a}b\u{d}\u{9}c")"},
        {"ok\r\n[order] forged", "ok\\u{d}\\u{a}[order] forged", "ok\\u{d}\n[order] forged",
         R"("ok\r\n[order] forged")", R"("ok\r\n[order] forged")", R"("ok\u{d}\u{a}[order] forged")"},
        {std::string("a\0b", 3), "a\\u{0}b", "a\\u{0}b", R"("a\0b")", R"("a\u{0}b")", R"("a\u{0}b")"},
        // OSC 52 (clipboard), OSC 2 (title), CSI (clear screen), DEL.
        {"\x1b]52;c;cHduZWQ=\x07", "\\u{1b}]52;c;cHduZWQ=\\u{7}", "\\u{1b}]52;c;cHduZWQ=\\u{7}",
         R"("\u{1b}]52;c;cHduZWQ=\u{7}")", R"("\u{1b}]52;c;cHduZWQ=\u{7}")", R"("\u{1b}]52;c;cHduZWQ=\u{7}")"},
        {"\x1b]2;title\x1b\\", "\\u{1b}]2;title\\u{1b}\\", "\\u{1b}]2;title\\u{1b}\\", R"("\u{1b}]2;title\u{1b}\\")",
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
        {"x\u2028y\u2029z", "x\\u{2028}y\\u{2029}z", "x\\u{2028}y\\u{2029}z", R"("x\u{2028}y\u{2029}z")",
         R"("x\u{2028}y\u{2029}z")", R"("x\u{2028}y\u{2029}z")"},
        // Printable non-ASCII text is kept, its neighbours of the bidi block too.
        {"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a", "Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a",
         "Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a",
         "\"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\"",
         "\"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\"",
         "\"Kein Kapital für Aktie € 株 😀 \u2027\u202f\u2065\u206a\""},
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
        // An escape-looking text from outside stays as it is.
        {R"(\u{1b})", R"(\u{1b})", R"(\u{1b})", R"("\\u{1b}")", R"("\\u{1b}")", R"("\\u{1b}")"},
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
        // A writer escapes whole lines that already hold escaped parts.
        for (const std::string& done : {c.log, c.debug, c.config, c.plain})
            EXPECT_EQ(log_text(done), done) << "escaped twice: " << done;
        EXPECT_EQ(visible_text(c.visible), c.visible) << c.log;
    }
}

}  // namespace
}  // namespace velquor
