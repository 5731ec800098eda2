#pragma once
// Unicode white space (the White_Space property): what the forms trim from
// typed or pasted text, so a no-break or ideographic space pasted after a
// symbol or address is not sent or saved.

#include <string_view>

namespace velquor::ui {

bool is_white_space(char32_t c);

// Without leading and trailing white space; invalid UTF-8 is not white space.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace velquor::ui
