#pragma once
// Byte-wise ASCII helpers for protocol text: header names, tokens, cookie
// attributes, schemes and hosts. No locale, no UTF-8 meaning.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquor::net {

// Without leading and trailing spaces and tabs.
std::string_view trim_blanks(std::string_view s);

// A-Z lowered, every other byte kept.
std::string ascii_lower(std::string_view s);

// At most `limit` bytes, each outside printable ASCII shown as '?': for
// server text quoted in an error message.
std::string printable_ascii(std::string_view s, std::size_t limit);

}  // namespace velquor::net
