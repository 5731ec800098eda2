#pragma once
// UTF-8 checks and encoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace velquor {

bool is_valid_utf8(std::string_view bytes);

// The project's one UTF-8 well-formedness table (the Unicode standard's: no
// overlong forms, surrogates or values past U+10FFFF). Whatever checks or
// decodes UTF-8 steps through text with it. Code that only counts characters
// or cuts text at a character boundary steps over continuation bytes
// (10xxxxxx) on its own instead: utf8_length below, the config reader's
// columns and echoed line, the DXtrade answer text and push-message cut, the
// order form's Backspace and the white-space trim's step back.
struct Utf8Step {
    std::size_t size;  // bytes of the well-formed sequence, or of the maximal
                       // invalid subpart when !valid; at least 1
    bool valid;
};
// The step that begins at bytes[i]; i < bytes.size().
Utf8Step utf8_step_at(std::string_view bytes, std::size_t i);

// Length of the well-formed sequence that begins at bytes[i]; 0 when none
// begins there. i < bytes.size().
inline std::size_t utf8_sequence_at(std::string_view bytes, std::size_t i) {
    const Utf8Step step = utf8_step_at(bytes, i);
    return step.valid ? step.size : 0;
}

// The code point of one well-formed sequence (as utf8_step_at found it).
char32_t utf8_decode(std::string_view sequence);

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
