#pragma once
// UTF-8 checks shared by the base library.

#include <string>
#include <string_view>

namespace velquor {

bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence becomes one U+FFFD per maximal invalid subpart, the
// replacement browsers and Rust's from_utf8_lossy make.
std::string utf8_lossy(std::string_view bytes);

}  // namespace velquor
