/*
 * Lists the names of the jar's cookies, without their values, as debug text for logging.
 */
#include "velquor/dxtrade/cookie_keys.hpp"

#include <string_view>
#include <vector>

#include "velquor/model/debug_text.hpp"

namespace velquor {

std::string cookie_keys_text(const CookieMap& jar) {
    const std::string header = cookie_header(jar);
    std::vector<std::string> names;
    std::string_view rest = header;
    // The header is split on "; " and each piece is cut at its first '=', so "a=1; b=2" yields a
    // and b. An empty jar yields one empty name.
    for (;;) {
        const auto sep = rest.find("; ");
        const std::string_view piece = rest.substr(0, sep);
        names.emplace_back(piece.substr(0, piece.find('=')));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 2);
    }
    return debug_text_list(names);
}

}  // namespace velquor
