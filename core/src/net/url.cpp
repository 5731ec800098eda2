/*
 * URL helpers over libcurl's URL API. parse_url splits an http or https URL into lowercase scheme
 * and host, a numeric port (the scheme's default when none is given) and a path. resolve_url
 * applies a reference such as a redirect Location to a base URL, and keeps the result only if it
 * stays on http or https. percent_encode escapes all but the unreserved bytes, and has_user_info
 * tells whether a URL carries credentials. Every parse goes through parse_handle, which sets curl
 * up once and returns a null handle on any failure.
 */
#include "velquor/net/url.hpp"

#include <arpa/inet.h>

#include <charconv>

#include "ascii_text.hpp"
#include "curl_owners.hpp"

namespace velquor::net {
namespace {

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    CurlText owner(text);
    return std::string(text);
}

CurlUrl parse_handle(std::string_view url) {
    curl_global_once();
    CurlUrl u(curl_url());
    if (!u) return nullptr;
    const std::string text(url);
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return u;
}

bool is_http_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
    auto u = parse_handle(url);
    if (!u) return std::nullopt;
    UrlParts parts;
    auto scheme = get_part(u.get(), CURLUPART_SCHEME);
    auto host = get_part(u.get(), CURLUPART_HOST);
    auto port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = get_part(u.get(), CURLUPART_PATH);
    if (!scheme || !host || !port) return std::nullopt;
    parts.scheme = ascii_lower(*scheme);
    if (!is_http_scheme(parts.scheme)) return std::nullopt;
    parts.host = ascii_lower(*host);
    // A bracketed host is an IPv6 literal and loses its brackets, so "[::1]" becomes "::1"; any
    // other host counts as an IP only if it parses as dotted IPv4.
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
        parts.host_is_ip = true;
    } else {
        in_addr v4{};
        parts.host_is_ip = inet_pton(AF_INET, parts.host.c_str(), &v4) == 1;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    // The port must be all digits and at most 65535; "70000" or a trailing non-digit rejects the
    // whole URL.
    if (ec != std::errc{} || end != port->data() + port->size() || value > 65535) return std::nullopt;
    parts.port = static_cast<std::uint16_t>(value);
    // A missing or empty path becomes "/".
    parts.path = path && !path->empty() ? *path : "/";
    return parts;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    auto u = parse_handle(base);
    if (!u) return std::nullopt;
    const std::string ref(reference);
    // Spaces and 8-bit bytes in a Location are encoded, as browsers do.
    if (curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), CURLU_URLENCODE) != CURLUE_OK) return std::nullopt;
    auto scheme = get_part(u.get(), CURLUPART_SCHEME);
    // A reference that leads to another scheme, such as ftp, gives nullopt.
    if (!scheme || !is_http_scheme(ascii_lower(*scheme))) return std::nullopt;
    return get_part(u.get(), CURLUPART_URL);
}

std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // Every other byte becomes '%' and two uppercase hex digits, high nibble first, so a
            // space (0x20) becomes "%20".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

bool has_user_info(std::string_view url) {
    // By hand first: this must hold even for a URL curl would not parse.
    if (const auto sep = url.find("://"); sep != std::string_view::npos) {
        const auto rest = url.substr(sep + 3);
        const auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
        if (authority.find('@') != std::string_view::npos) return true;
    }
    auto u = parse_handle(url);
    // A URL curl cannot parse, with no '@' in its authority, counts as having no user info.
    if (!u) return false;
    return get_part(u.get(), CURLUPART_USER).has_value() || get_part(u.get(), CURLUPART_PASSWORD).has_value();
}

}  // namespace velquor::net
