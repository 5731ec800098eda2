/*
 * Implements byte-wise ASCII helpers: trimming spaces and tabs, lowering only A-Z, and masking
 * non-printable bytes.
 */
#include "ascii_text.hpp"

namespace velquor::net {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string printable_ascii(std::string_view s, std::size_t limit) {
    std::string out;
    // substr caps limit at the length, so a large limit copies all of s; bytes below 0x20, and
    // 0x7F and above, become ?.
    for (char c : s.substr(0, limit)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    return out;
}

}  // namespace velquor::net
