/*
 * Implements the UTF-8 table. utf8_step_at classifies the sequence at one position, and the
 * validator and the lossy converter walk text step by step. utf8_decode and append_utf8 convert
 * between a well-formed sequence and its code point.
 */
#include "velquor/utf8.hpp"

#include <cstddef>

namespace velquor {

Utf8Step utf8_step_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {1, true};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xbf;  // bounds of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
        need = 1;
    } else if (b >= 0xe0 && b <= 0xef) {
        need = 2;
        if (b == 0xe0) lo = 0xa0;  // overlong
        if (b == 0xed) hi = 0x9f;  // surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
        need = 3;
        if (b == 0xf0) lo = 0x90;  // overlong
        if (b == 0xf4) hi = 0x8f;  // past U+10FFFF
    } else {
        // Continuation bytes 0x80 to 0xBF, the overlong leads 0xC0 and 0xC1, and leads above 0xF4
        // each form a one-byte invalid step.
        return {1, false};
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xbf;
        // The first bad or missing byte ends the step, whose size counts the lead and the good
        // bytes before it. For example, E2 82 41 gives an invalid step of 2, so 41 is read afresh
        // as its own step.
        if (j >= s.size() || static_cast<unsigned char>(s[j]) < l || static_cast<unsigned char>(s[j]) > h)
            return {j - i, false};
    }
    return {need + 1, true};
}

char32_t utf8_decode(std::string_view seq) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(seq[k])); };
    switch (seq.size()) {
        case 1: return b(0);
        // Masks off the marker bits and joins the six-bit groups: C3 A9 gives (0x03 << 6) | 0x29 =
        // 0xE9.
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step_at(bytes, i);
        if (!step.valid) return false;
        i += step.size;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step_at(bytes, i);
        if (step.valid) out.append(bytes.substr(i, step.size));
        else out += "\xEF\xBF\xBD";
        i += step.size;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // The byte count is picked by range. 0xE9 is below 0x800, so it takes two bytes: C3 A9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace velquor
