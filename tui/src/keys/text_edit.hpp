#pragma once
// Small text edits shared by the forms: typing a key's character, removing
// the last character, trimming.

#include <string>
#include <string_view>

namespace velquor::keys {

// Appends `c` in UTF-8.
void append_char(std::string& text, char32_t c);

// Removes the last character (a whole UTF-8 sequence); nothing when empty.
void pop_char(std::string& text);

// Without leading and trailing white space (Unicode's, so a pasted no-break
// space goes too).
std::string_view trim(std::string_view text);

}  // namespace velquor::keys
