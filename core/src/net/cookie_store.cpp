/*
 * Keeps the cookies that responses set and builds the Cookie header for later requests. set_cookie
 * parses one Set-Cookie value and checks it against the origin that sent it. It then adds,
 * replaces or deletes the entry whose name, domain and path match. header_for picks the entries
 * that match a target and joins them into one header value. header_for always prunes expired
 * entries through drop_expired, while set_cookie does so only when the store is full; the created
 * sequence number orders entries in the header and picks the one evicted when room is needed.
 */
#include "velquor/net/cookie_store.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <curl/curl.h>

#include "ascii_text.hpp"
#include "velquor/net/websocket_request.hpp"

namespace velquor::net {
namespace {

// Control characters would end or split the header line they go back out in.
bool has_control(std::string_view s) {
    // Tab is let through; every other C0 byte and DEL counts as a control character.
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

// True for the exact name, or when host ends with a dot followed by domain: "a.example.com"
// matches "example.com", but "badexample.com" does not. An IP address host only matches itself.
bool domain_match(std::string_view host, std::string_view domain, bool host_is_ip) {
    if (host == domain) return true;
    if (host_is_ip || host.size() <= domain.size()) return false;
    return host.substr(host.size() - domain.size()) == domain && host[host.size() - domain.size() - 1] == '.';
}

// cookie_path always begins with "/", since set_cookie stores no other kind, so back() has a
// character to read. Cookie "/docs" matches "/docs" and "/docs/x" but not "/docsx"; cookie
// "/docs/" matches "/docs/x" through its own trailing slash.
bool path_match(std::string_view request_path, std::string_view cookie_path) {
    if (request_path == cookie_path) return true;
    if (request_path.substr(0, cookie_path.size()) != cookie_path) return false;
    return cookie_path.back() == '/' || request_path[cookie_path.size()] == '/';
}

// The directory part of the request path: "/a/b/c" gives "/a/b", while "/a", an empty path or one
// not starting with "/" gives "/".
std::string default_path(std::string_view uri_path) {
    if (uri_path.empty() || uri_path.front() != '/') return "/";
    const auto last = uri_path.rfind('/');
    if (last == 0) return "/";
    return std::string(uri_path.substr(0, last));
}

// Saturates at the largest time_t instead of overflowing, so a huge Max-Age gives a far future
// time rather than a past one.
std::time_t add_seconds(std::time_t now, long long delta) {
    constexpr auto max = std::numeric_limits<std::time_t>::max();
    if (delta > 0 && now > max - delta) return max;
    return now + static_cast<std::time_t>(delta);
}

}  // namespace

// Only the first "name=value" segment names the cookie; a line without "=", or with an empty name,
// control bytes or a pair longer than kMaxPairBytes, is dropped whole.
void CookieStore::set_cookie(const UrlParts& origin, std::string_view set_cookie, std::time_t now) {
    auto semi = set_cookie.find(';');
    const auto pair = set_cookie.substr(0, semi);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    const auto name = trim_blanks(pair.substr(0, eq));
    const auto value = trim_blanks(pair.substr(eq + 1));
    if (name.empty() || has_control(name) || has_control(value)) return;
    if (name.size() + value.size() > kMaxPairBytes) return;

    Cookie c;
    c.name = std::string(name);
    c.value = std::string(value);
    std::optional<std::string> domain_attr;
    std::optional<std::string> path_attr;
    std::optional<std::time_t> max_age_expiry;
    std::optional<std::time_t> expires_expiry;

    // Attributes are read left to right, so a repeated one ends with its last usable value;
    // unknown attributes are skipped.
    auto rest = semi == std::string_view::npos ? std::string_view{} : set_cookie.substr(semi + 1);
    while (!rest.empty()) {
        semi = rest.find(';');
        auto attr = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        const auto attr_eq = attr.find('=');
        const auto key = trim_blanks(attr.substr(0, attr_eq));
        const auto val = attr_eq == std::string_view::npos ? std::string_view{} : trim_blanks(attr.substr(attr_eq + 1));
        if (iequals(key, "expires")) {
            const std::string text(val);
            // curl_getdate returns -1 for text it cannot parse as a date, and such an Expires is
            // ignored.
            const std::time_t t = curl_getdate(text.c_str(), &now);
            if (t != -1) expires_expiry = t;
        } else if (iequals(key, "max-age")) {
            long long delta = 0;
            // The value must be numeric to its end: "10s" leaves end short and the attribute is
            // ignored. Too many digits still reach the end, with result_out_of_range, and are
            // clamped by sign. Zero or negative becomes time 0, already past, so "Max-Age=0"
            // deletes a stored cookie.
            const auto [end, ec] = std::from_chars(val.data(), val.data() + val.size(), delta);
            if (!val.empty() && end == val.data() + val.size()) {
                if (ec == std::errc::result_out_of_range)
                    delta = val.front() == '-' ? -1 : std::numeric_limits<long long>::max();
                max_age_expiry = delta <= 0 ? std::time_t{0} : add_seconds(now, delta);
            }
        } else if (iequals(key, "domain")) {
            auto d = val;
            // A leading dot is dropped, so ".example.com" and "example.com" store the same domain.
            if (!d.empty() && d.front() == '.') d.remove_prefix(1);
            if (!d.empty()) domain_attr = ascii_lower(d);
        } else if (iequals(key, "path")) {
            if (!val.empty() && val.front() == '/') path_attr = std::string(val);
        } else if (iequals(key, "secure")) {
            c.secure = true;
        }
    }

    // A Secure cookie is accepted only from a secure origin.
    if (c.secure && !origin.secure()) return;
    if (domain_attr && *domain_attr != origin.host) {
        // Without a public-suffix list, at least a bare top-level name is refused.
        if (domain_attr->find('.') == std::string::npos) return;
        if (!domain_match(origin.host, *domain_attr, origin.host_is_ip)) return;
        c.host_only = false;
        c.domain = *domain_attr;
    } else {
        // A Domain equal to the origin host lands here with host_only false, so header_for also
        // sends it to subdomains; only a missing Domain makes a host-only cookie.
        c.host_only = !domain_attr.has_value();
        c.domain = origin.host;
    }
    c.path = path_attr ? *path_attr : default_path(origin.path);
    // Max-Age wins over Expires whatever their order; with neither, expires stays empty and the
    // cookie never expires by time.
    c.expires = max_age_expiry ? max_age_expiry : expires_expiry;

    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& o) {
        return o.name == c.name && o.domain == c.domain && o.path == c.path;
    });
    const bool expired = c.expires && *c.expires <= now;
    if (same != cookies_.end()) {
        if (expired) {
            cookies_.erase(same);
            return;
        }
        // The old sequence number is kept, so a replaced cookie keeps its place in header order
        // and in eviction.
        c.created = same->created;
        *same = std::move(c);
        return;
    }
    // A new cookie that is already expired is not stored.
    if (expired) return;
    c.created = next_seq_++;
    // At kMaxCookies, expired entries are removed first; if none were, the entry with the smallest
    // created value is evicted.
    if (cookies_.size() >= kMaxCookies) {
        drop_expired(now);
        if (cookies_.size() >= kMaxCookies) {
            auto oldest = std::min_element(cookies_.begin(), cookies_.end(),
                                           [](const Cookie& a, const Cookie& b) { return a.created < b.created; });
            cookies_.erase(oldest);
        }
    }
    cookies_.push_back(std::move(c));
}

// Expired entries are removed first, so none is sent; the pointers gathered below stay valid
// because cookies_ is not changed again in this call.
std::string CookieStore::header_for(const UrlParts& target, std::time_t now) {
    drop_expired(now);
    std::vector<const Cookie*> matches;
    for (const auto& c : cookies_) {
        const bool host_ok =
            c.host_only ? target.host == c.domain : domain_match(target.host, c.domain, target.host_is_ip);
        if (!host_ok || !path_match(target.path, c.path)) continue;
        if (c.secure && !target.secure()) continue;
        matches.push_back(&c);
    }
    // Longer paths come first, then the earlier created: cookies with paths "/" and "/a" matching
    // "/a/b" come out as "/a" then "/".
    std::stable_sort(matches.begin(), matches.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string out;
    for (const Cookie* c : matches) {
        // Pairs are joined by a bare ";" with no space; an empty result means no cookie matched.
        if (!out.empty()) out += ';';
        out += c->name;
        out += '=';
        out += c->value;
    }
    return out;
}

void CookieStore::drop_expired(std::time_t now) {
    std::erase_if(cookies_, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
}

}  // namespace velquor::net
