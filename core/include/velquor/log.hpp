#pragma once
// Diagnostic lines on standard error. Every line is built whole and written
// with one write under a process-wide lock, so lines of different threads
// never mix. The text of a line is written in the log_text form
// (text_escape.hpp): what a server, a file or a symbol put into it can
// neither act on the terminal nor start a line of its own. Only the line's
// own line feed ends it.

#include <chrono>
#include <string>
#include <string_view>

namespace velquor {

// "[YYYY-MM-DD HH:MM:SS.mmm] text" and a line feed, in local time; written
// whatever the debug switch says.
void log_line(std::string_view text);

// The text and a line feed, e.g. the "[ws] ..." lines.
void plain_line(std::string_view text);

// As log_line and plain_line, for a text whose outside parts the caller has
// escaped already (log_text, debug_quoted and the debug_text forms), e.g.
// the "[state] ..." lines: written in the escaped_line_text form, so those
// parts keep their escapes.
void log_line_of_escaped(std::string_view text);
void plain_line_of_escaped(std::string_view text);

// While the full-screen UI holds the terminal that standard error writes to,
// lines would scroll its screen: they go, unchanged and in order, to `fd`
// instead, until a call with -1 sends them back to standard error. The
// caller keeps `fd` open until then.
void divert_diagnostics(int fd);

// The VELQUOR_DEBUG switch: read once per process on first use; on when the
// variable is set to valid UTF-8 text, the empty text included.
bool debug_enabled();

// The line log_line writes for the instant `at` in a zone `utc_offset` ahead
// of UTC; the fraction of the second is truncated to milliseconds.
std::string format_log_line(std::chrono::system_clock::time_point at, std::chrono::seconds utc_offset,
                            std::string_view text);

}  // namespace velquor
