/*
 * Keeps server cookies in a name-to-value map and renders them for requests. store_set_cookies
 * reads the first name=value pair of each Set-Cookie value, replacing any earlier value for that
 * name. cookie_header joins the stored pairs with "; ".
 */
#include "velquor/dxtrade/auth/cookie_jar.hpp"

#include <fmt/format.h>

namespace velquor {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool breaks_header(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string format_cookie_pair(std::string_view name, std::string_view value) {
    return fmt::format("{}={}", name, value);
}

std::string cookie_header(const CookieMap& jar) {
    std::string out;
    for (const auto& [name, value] : jar) {
        if (!out.empty()) out += "; ";
        out += format_cookie_pair(name, value);
    }
    return out;
}

void store_set_cookies(CookieMap& jar, const std::vector<std::string>& set_cookie_values) {
    for (const auto& value : set_cookie_values) {
        const std::string_view v(value);
        // Attributes after the first ';' are dropped, and a pair with no '=' is skipped. "sid=abc;
        // Path=/" stores sid as abc.
        const auto pair = v.substr(0, v.find(';'));
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        const auto name = trim(pair.substr(0, eq));
        const auto val = trim(pair.substr(eq + 1));
        // Pairs containing CR, LF or NUL are skipped, since they would break the Cookie header
        // line built from the jar.
        if (breaks_header(name) || breaks_header(val)) continue;
        jar.insert_or_assign(std::string(name), std::string(val));
    }
}

void store_set_cookies(CookieMap& jar, const net::HttpResponse& response) {
    store_set_cookies(jar, response.header_values("Set-Cookie"));
}

}  // namespace velquor
