#pragma once
// Cutting a push frame into its messages by their length prefixes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace velquor {

// The message whose prefix starts at `at`: a decimal length of at most nine
// digits, '|', then that many UTF-16 code units of the frame, ending on a
// character boundary and followed by the frame's end or another prefix.
// Nothing when the frame at `at` does not agree with such a prefix.
struct CutMessage {
    std::string_view text;
    std::size_t next;  // where the message after it starts
};
std::optional<CutMessage> cut_message(std::string_view frame, std::size_t at);

// Where `units` UTF-16 code units starting at byte `from` end, or nothing
// when the text is shorter or the count ends inside a character.
std::optional<std::size_t> utf16_end(std::string_view text, std::size_t from, std::size_t units);

}  // namespace velquor
