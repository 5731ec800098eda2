/*
 * Matches the White_Space code points and trims them from either end of a UTF-8 view; the results
 * are views into the argument and live only as long as its bytes.
 */
#include "ui/white_space.hpp"

#include "ui/text.hpp"

namespace velquor::ui {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
        case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return false;
    }
}

std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Back to the start of the last sequence; invalid bytes decode to
        // the replacement character, which is not white space.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        const char32_t c = next_code_point(text, pos);
        // Example: "AB" then C2 A0 (U+00A0): start backs up to 2, which decodes to a white space,
        // and end becomes 2; 'B' then stops the loop.
        if (pos != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!is_white_space(next_code_point(text, pos))) break;
        begin = pos;
    }
    return trim_white_space_end(text.substr(begin));
}

}  // namespace velquor::ui
