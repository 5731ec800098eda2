#pragma once
// The pieces of a URL the HTTP agent needs: its origin and path (cookie
// matching, redirects), resolving a redirect's Location, and percent-encoding
// of values placed into a query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquor::net {

struct UrlParts {
    std::string scheme;      // lower case: "http" or "https"
    std::string host;        // lower case; an IPv6 address without brackets
    std::uint16_t port = 0;  // the explicit port, else the scheme's default
    std::string path;        // "/" when the URL has none; without query and fragment
    bool host_is_ip = false;

    bool secure() const { return scheme == "https"; }
};

// An absolute http or https URL; anything else gives nothing.
std::optional<UrlParts> parse_url(std::string_view url);

// The absolute URL that `reference` (a Location header) names, seen from
// `base`; nothing when it cannot be resolved or is not http or https.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

// Every byte outside RFC 3986's unreserved characters (A-Z a-z 0-9 - . _ ~)
// as %XX, so that a value cannot add or end a query parameter.
std::string percent_encode(std::string_view value);

// True when the URL's authority holds a user name or password
// ("https://user:pw@host").
bool has_user_info(std::string_view url);

}  // namespace velquor::net
