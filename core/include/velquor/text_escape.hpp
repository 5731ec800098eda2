#pragma once
// Outside text (server answers, symbols, file contents, paths, arguments)
// made fit for a terminal or a log: nothing of it can act there (clear the
// screen, set the title or the clipboard, start a forged line, reorder what
// follows it), and all of it still shows.
//
// Every form hides the same characters: the C0 controls, DEL, the C1
// controls U+0080..U+009F, the line and paragraph separators U+2028/U+2029,
// the bidi embedding, override and isolate controls U+202A..U+202E and
// U+2066..U+2069, and the bidi marks U+200E, U+200F and U+061C. A hidden
// character is written as \u{hex} in lower case (ESC -> \u{1b}, U+202E ->
// \u{202e}). A byte that is not part of valid UTF-8 is written as \xNN
// (0xFF -> \xff), one escape per byte, rather than as U+FFFD, so the bytes
// that came in can still be read off the line. A backslash is escaped too,
// as \\ (but by visible_text and escaped_line_text), so a text that itself
// holds "\u{1b}" cannot pass for an escaped ESC. Every other character,
// non-ASCII letters included, is kept as it is.
//
// Escape each piece of outside text once. Escaping escaped text again with
// log_text is safe but not a no-op: no form's output holds a hidden character
// (but the line feeds and tabs visible_text keeps) or a byte that is not
// UTF-8, so the second pass changes only those line feeds and tabs and
// doubles every backslash. A line built from escaped parts goes through
// escaped_line_text instead, which changes nothing in the output of any form
// but visible_text.

#include <string>
#include <string_view>

namespace velquor {

// One line of a diagnostic or the debug log: every hidden character escaped,
// line breaks and tabs included, and backslashes; nothing else changes.
std::string log_text(std::string_view text);
void append_log_text(std::string& out, std::string_view text);

// A message for the terminal that may run over several lines (a config
// error with its echoed line and caret): as log_text, but line feeds, tabs
// and backslashes stay.
std::string visible_text(std::string_view text);

// The net over a line built from parts that are escaped already (log_text
// pieces, quoted values): hidden characters escaped as by log_text, but
// backslashes kept, so the parts keep their escapes. Text that was not
// escaped still cannot act on the terminal or forge a line through it.
std::string escaped_line_text(std::string_view line);

// The quoted value form of the [state] lines: "text" with \" \\ \n \r \t \0
// and the rest of the hidden characters escaped.
std::string debug_quoted(std::string_view text);

// A value quoted in a config error message: "text" with \" \\ \n \r \t and
// the rest (NUL included) escaped.
std::string config_quoted(std::string_view text);

// A code quoted inside a name such as Other("..."): "text" with only \" and
// \\ as short escapes.
std::string plain_quoted(std::string_view text);

}  // namespace velquor
