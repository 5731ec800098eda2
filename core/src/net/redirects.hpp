#pragma once
// How the agent follows a redirect: the request of the next hop.

#include <optional>
#include <string>
#include <string_view>

#include "velquor/net/http_agent.hpp"

namespace velquor::net {

struct Hop {
    std::string method;
    std::string url;
    HttpHeaders headers;
    std::optional<std::string_view> body;  // the caller's bytes: a hop never copies them
};

// 301, 302, 303, 307 and 308.
bool is_redirect_status(int status);

// The hop to `target` after a redirect answer with `status`:
// - 303 turns every method but GET into a GET without body; 301 and 302 do
//   so for POST only (what browsers do); 307 and 308 keep method and body;
// - a request that lost its body also loses its "Content-Type";
// - towards another host, or from https to http, the explicit "Cookie" and
//   "X-CSRF-Token" headers stay behind: they belong to the first site.
Hop next_hop(const Hop& current, int status, const std::string& target);

}  // namespace velquor::net
