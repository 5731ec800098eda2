#pragma once
// The DXtrade session's base URL and HTTP agent settings.

#include <string>
#include <string_view>

#include "velquor/broker_error.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

// The configured base_url without any trailing "/". A URL holding a user
// name or password is refused with a configuration error: it would travel
// into the Origin and Referer headers, error texts and the status line.
Result<std::string> dx_base_url(std::string_view configured);

// One agent per connect: the browser user agent, 30 s per request and for
// connecting, at most 5 redirects, the system's root certificates.
net::AgentSettings dx_agent_settings();

}  // namespace velquor
