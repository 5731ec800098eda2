#pragma once
// The push reader's periodic session refresh: a GET of
// "/api/users/settings" whose Set-Cookie answers go into the shared jar, so
// the web session the broker's requests ride on stays alive.

#include <optional>
#include <string>

#include "velquor/dxtrade/auth/cookie_jar.hpp"
#include "velquor/dxtrade/current_account.hpp"
#include "velquor/dxtrade/known_routes.hpp"
#include "velquor/net/http_agent.hpp"

namespace velquor {

// The DXtrade session as the push reader keeps it.
struct PushSession {
    std::string base_url;  // without trailing '/'
    std::string csrf_token;
    std::string tracking_id;  // "" when the connect's sync saw none
    CookieJar cookies;        // shared with the broker
    CurrentAccountHandle current_account;  // the broker's; the reader leaves it alone
    KnownRoutesHandle routes;              // the broker's; each routing push replaces it
};

// Accept, X-Requested-With, X-CSRF-Token, X-Atmosphere-tracking-id, Cookie
// and the three Sec-Fetch headers, in this order.
net::HttpHeaders refresh_headers(const PushSession& session, std::string_view cookie_header);

// The agent of one refresh: the browser user agent and the connect agent's
// rules (no proxy, verified TLS, at most 5 redirects), `request_timeout`
// for the whole request and at most that for connecting.
net::AgentSettings refresh_agent_settings(std::chrono::milliseconds request_timeout,
                                          const net::AgentSettings& base = {});

// One refresh with a new agent built from `settings`. The jar is locked only
// to build the Cookie text and to merge the answer, never across the
// request. Writes, through log_line:
//   "[ws] HTTP session refresh: {n} Set-Cookie headers merged" (n > 0),
//   "[ws] HTTP session refresh FAILED: HTTP {status} (cookies updated: {true|false})",
//   "[ws] HTTP session refresh FAILED: {error} (connection/timeout error)".
void refresh_session(const PushSession& session, const net::AgentSettings& settings);

}  // namespace velquor
