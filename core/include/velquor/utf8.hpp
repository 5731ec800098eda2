#pragma once
// UTF-8 checks and encoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquor {

bool is_valid_utf8(std::string_view bytes);

// Length of the well-formed sequence that begins at bytes[i] (the Unicode
// standard's table: no overlong forms, surrogates or values past U+10FFFF);
// 0 when none begins there. i < bytes.size().
std::size_t utf8_sequence_at(std::string_view bytes, std::size_t i);

// Every invalid sequence becomes one U+FFFD per maximal invalid subpart, the
// replacement browsers and Rust's from_utf8_lossy make.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point the caller has checked (at most
// U+10FFFF; surrogates are the caller's to refuse).
void append_utf8(std::string& out, char32_t cp);

// Number of code points of valid UTF-8 text.
inline std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace velquor
