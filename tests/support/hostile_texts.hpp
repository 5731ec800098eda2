#pragma once
// Texts a server, a file or a symbol may carry into a diagnostic line, each
// with the form it must take on the line (log_text): terminal sequences that
// would set the clipboard or the title or clear the screen, a forged line,
// C1 controls, bidi overrides and marks, bytes that are not UTF-8, text that
// looks like an escape, and ordinary text that stays as it is.

#include <string>
#include <vector>

namespace velquor::testing {

struct HostileText {
    const char* name;
    std::string raw;
    std::string escaped;
};

inline const std::vector<HostileText>& hostile_texts() {
    static const std::vector<HostileText> texts = {
        {"OSC 52 clipboard", "\x1b]52;c;cm0gLXJmIH4=\x07", "\\u{1b}]52;c;cm0gLXJmIH4=\\u{7}"},
        {"OSC 2 title", "\x1b]2;pwned\x1b\\", "\\u{1b}]2;pwned\\u{1b}\\\\"},
        {"CSI clear screen", "\x1b[2J\x1b[H", "\\u{1b}[2J\\u{1b}[H"},
        {"CR LF forged line", "denied\r\n[order] forged", "denied\\u{d}\\u{a}[order] forged"},
        {"C1 CSI and NEL", "\xc2\x9b" "31mred\xc2\x85", "\\u{9b}31mred\\u{85}"},
        {"bidi override and isolate", "tx\u202e1.0\u2066x\u2069", "tx\\u{202e}1.0\\u{2066}x\\u{2069}"},
        {"bidi marks", "\u200fqty\u200e 5\u061c", "\\u{200f}qty\\u{200e} 5\\u{61c}"},
        {"escape look-alike", "\\u{1b}[2J \\xff", "\\\\u{1b}[2J \\\\xff"},
        {"invalid UTF-8", "a\xff\xc3(b\xe2\x82", "a\\xff\\xc3(b\\xe2\\x82"},
        {"printable text", "Kein Kapital für Aktie € 株 \"q\"", "Kein Kapital für Aktie € 株 \"q\""},
    };
    return texts;
}

}  // namespace velquor::testing
