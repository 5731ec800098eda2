/*
 * Renders optional text, optional numbers and text lists as debug strings: None or Some(...), and
 * a bracketed, comma-separated list of quoted items, where an empty list gives [].
 */
#include "velquor/model/debug_text.hpp"

#include "velquor/number_text.hpp"

namespace velquor {

std::string debug_opt_text(const OptText& text) {
    if (!text) return "None";
    return "Some(" + debug_quoted(*text) + ")";
}

std::string debug_opt_number(const OptF64& number) {
    if (!number) return "None";
    return "Some(" + debug_float_text(*number) + ")";
}

std::string debug_text_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += debug_quoted(texts[i]);
    }
    out += ']';
    return out;
}

}  // namespace velquor
