#pragma once
// Text bound for the terminal that may hold anything a file or an argument
// held: control characters (which a terminal would obey: ESC, NUL, CR, the C1
// set) and bytes that are not UTF-8 are written as escapes, "\u{1b}" and
// "\xff", so the whole text shows and nothing of it acts. Line breaks and
// tabs stay as they are.

#include <string>
#include <string_view>

namespace velquor {

std::string visible_text(std::string_view text);

}  // namespace velquor
