#pragma once
// The optional debug-log file: plain lines from the UI thread about
// connections, the active symbol, hotkey orders and failed requests. It is
// kept apart from standard error, and every failure around it is silent.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velquor {

// Resolves `path` ("~/" becomes HOME, or "." without a usable HOME), creates
// its missing folders and opens it for appending (a new file and new folders
// private to the user). Only a regular file is taken, and a FIFO never
// blocks the open. On success it replaces the file installed before; on
// failure the earlier file stays installed.
void open_debug_log(std::string_view path);

// Formats and writes one line (plus "\n") when a file is installed, in the
// log_text form (text_escape.hpp), so a symbol or an error text cannot break
// the line or act on a terminal showing the file. Use "{:.2f}" for two
// decimals: fmt's "{:.2}" means two significant digits.
void debug_log_vline(fmt::string_view format, fmt::format_args args);

template <typename... Args>
void debug_log_line(fmt::format_string<Args...> format, Args&&... args) {
    // Only captures the arguments; formatting happens under the lock and only
    // when a file is installed.
    debug_log_vline(format, fmt::make_format_args(args...));
}

}  // namespace velquor
