#pragma once
// "ws://" and "wss://" URIs: what the client connects to and what it sends
// as the request target, and the Location of a handshake redirect.

#include <cstdint>
#include <string>
#include <string_view>

#include "velquor/net/net_error.hpp"

namespace velquor::net {

struct WsUri {
    bool tls = false;         // wss
    std::string host;         // name or address, IPv6 without brackets
    std::uint16_t port = 0;   // the scheme's default when the URI has none
    std::string authority;    // host and port as written ("[::1]:8080", "example.com")
    std::string target;       // path and query, "/" at least; never the fragment

    std::string text() const;  // scheme, authority and target
};

// Parses an absolute ws/wss URI. Fails on any other scheme, on user
// information, on an empty host or a bad port, and on characters a URI may
// not hold (blanks, controls, non-ASCII, a stray '%').
NetResult<WsUri> parse_ws_uri(std::string_view text);

// The URI a redirect's Location names, seen from `base`: an absolute URI
// (http and https stand for ws and wss), "//authority/path", or "/path".
NetResult<WsUri> resolve_ws_location(const WsUri& base, std::string_view location);

// Host names compare without regard to case; ports do not count, as for cookies.
bool same_host(const WsUri& a, const WsUri& b);

}  // namespace velquor::net
