/*
 * Parses ws and wss URIs into a WsUri holding tls, host, port, authority and request target, and
 * resolves a redirect's Location against the current URI. Each path ends in parse_after_scheme,
 * which refuses user information, checks the authority with parse_authority, drops any fragment
 * and checks the target's characters. Errors quote the input only through printable_ascii.
 */
#include "velquor/net/websocket_uri.hpp"

#include <fmt/format.h>

#include "ascii_text.hpp"

namespace velquor::net {

namespace {

// A redirect's Location comes from the server and may reach the screen:
// quoted with printable ASCII only.
NetError bad(std::string_view text, std::string_view why) {
    return NetError{NetError::Kind::Request, fmt::format("invalid URI \"{}\": {}", printable_ascii(text, 200), why)};
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986 unreserved, sub-delims, ':' and '@': what may stand in a path
// segment or a query besides '/', '?' and percent escapes.
bool is_pchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        case ':': case '@':
            return true;
        default: return false;
    }
}

// Accepts path and query characters, '/', '?' and percent escapes; "/a%2Fb?x=1" passes.
bool valid_target(std::string_view t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '%') {
            // An escape needs two hex digits after it, so a trailing "%4" is refused.
            if (i + 2 >= t.size() || !is_hex(t[i + 1]) || !is_hex(t[i + 2])) return false;
            i += 2;
        } else if (c != '/' && c != '?' && !is_pchar(c)) {
            return false;
        }
    }
    return true;
}

bool lower_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Fills host, port and authority from "host[:port]".
bool parse_authority(std::string_view auth, WsUri& out, std::string& why) {
    if (auth.empty()) {
        why = "no host";
        return false;
    }
    std::string_view host, port;
    // A bracketed host such as "[::1]:9000" gives host "::1" and port 9000. Only hex digits, ':'
    // and '.' may stand between the brackets.
    if (auth.front() == '[') {
        auto close = auth.find(']');
        if (close == std::string_view::npos) {
            why = "unclosed '['";
            return false;
        }
        host = auth.substr(1, close - 1);
        auto rest = auth.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                why = "text after the address";
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                why = "empty port";
                return false;
            }
        }
        for (char c : host)
            if (!is_hex(c) && c != ':' && c != '.') {
                why = "bad IPv6 address";
                return false;
            }
    } else {
        // The last colon splits off the port: "example.com:8080" gives host "example.com" and port
        // 8080. Without a colon, the whole text is the host.
        auto colon = auth.rfind(':');
        host = auth.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = auth.substr(colon + 1);
            if (port.empty()) {
                why = "empty port";
                return false;
            }
        }
        for (char c : host)
            if (!is_pchar(c) || c == ':' || c == '@') {
                why = "bad host";
                return false;
            }
    }
    if (host.empty()) {
        why = "no host";
        return false;
    }
    if (!port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            // Stopping once the value passes 65535 keeps a long digit string from overflowing.
            // Port 0 is refused below.
            if (c < '0' || c > '9' || value > 65535) {
                why = "bad port";
                return false;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value == 0 || value > 65535) {
            why = "bad port";
            return false;
        }
        out.port = static_cast<std::uint16_t>(value);
    } else {
        // The default depends on tls, which the caller must set before this runs.
        out.port = out.tls ? 443 : 80;
    }
    out.host = std::string(host);
    // The authority keeps the text as written, port included, for the Host header and text().
    out.authority = std::string(auth);
    return true;
}

// "authority/path?query#fragment" after the scheme's "//".
NetResult<WsUri> parse_after_scheme(std::string_view full, std::string_view rest, bool tls) {
    WsUri uri;
    uri.tls = tls;
    auto end = rest.find_first_of("/?#");
    // The check for '@' runs before anything is quoted, so the message leaves out the user
    // information, which may hold a password.
    if (rest.substr(0, end).find('@') != std::string_view::npos)  // may hold a password: not repeated
        return unexpected(NetError{NetError::Kind::Request, "invalid URI: user information is not allowed"});
    std::string why;
    if (!parse_authority(rest.substr(0, end), uri, why)) return unexpected(bad(full, why));
    std::string_view target = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    auto hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    if (!valid_target(target)) return unexpected(bad(full, "characters a URI may not hold"));
    uri.target.clear();
    if (target.empty() || target.front() == '?') uri.target.push_back('/');
    uri.target.append(target);
    return uri;
}

// The scheme in front of "://", or "" when there is none.
std::string_view scheme_of(std::string_view text) {
    auto sep = text.find("://");
    // Returns an empty scheme when "://" is missing or comes first, or when the scheme holds a
    // character other than a letter, digit, '+', '-' or '.'.
    if (sep == std::string_view::npos || sep == 0) return {};
    for (char c : text.substr(0, sep))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return {};
    return text.substr(0, sep);
}

}  // namespace

// Rebuilds the URI from its parts; the fragment and any original scheme case are not kept.
std::string WsUri::text() const { return (tls ? "wss://" : "ws://") + authority + target; }

NetResult<WsUri> parse_ws_uri(std::string_view text) {
    std::string_view scheme = scheme_of(text);
    if (scheme.empty()) return unexpected(bad(text, "not an absolute URI"));
    bool tls;
    if (lower_equal(scheme, "ws")) tls = false;
    else if (lower_equal(scheme, "wss")) tls = true;
    else return unexpected(bad(text, "the scheme must be ws or wss"));
    return parse_after_scheme(text, text.substr(scheme.size() + 3), tls);
}

NetResult<WsUri> resolve_ws_location(const WsUri& base, std::string_view location) {
    // This check must come before the one for "/", which also matches "//host/p". A
    // scheme-relative location keeps the current tls setting.
    if (location.size() >= 2 && location[0] == '/' && location[1] == '/')
        return parse_after_scheme(location, location.substr(2), base.tls);
    // A path keeps the current host, port and authority, and only the target changes; "/next#top"
    // gives "/next".
    if (!location.empty() && location[0] == '/') {
        auto hash = location.find('#');
        std::string_view target = location.substr(0, hash);
        if (!valid_target(target)) return unexpected(bad(location, "characters a URI may not hold"));
        WsUri out = base;
        out.target = std::string(target);
        return out;
    }
    std::string_view scheme = scheme_of(location);
    // http and https locations map to ws and wss. A relative path such as "next" gets no scheme
    // and is refused.
    if (lower_equal(scheme, "ws") || lower_equal(scheme, "http"))
        return parse_after_scheme(location, location.substr(scheme.size() + 3), false);
    if (lower_equal(scheme, "wss") || lower_equal(scheme, "https"))
        return parse_after_scheme(location, location.substr(scheme.size() + 3), true);
    return unexpected(bad(location, "not a location a WebSocket can follow"));
}

// Compares host names alone, ignoring case; port and scheme are not looked at.
bool same_host(const WsUri& a, const WsUri& b) { return lower_equal(a.host, b.host); }

}  // namespace velquor::net
