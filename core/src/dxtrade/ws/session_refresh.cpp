/*
 * Keeps the push session's HTTP cookies alive. It fetches the user settings with the session's
 * cookies, CSRF token and tracking id, then merges any Set-Cookie lines back into the shared jar.
 * Each refresh uses a new agent built by refresh_agent_settings and reports its outcome only in
 * the log.
 */
#include "velquor/dxtrade/ws/session_refresh.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velquor/dxtrade/auth/session_settings.hpp"
#include "velquor/log.hpp"

namespace velquor {

net::HttpHeaders refresh_headers(const PushSession& session, std::string_view cookie_header) {
    return {{"Accept", "application/json"},
            {"X-Requested-With", "XMLHttpRequest"},
            {"X-CSRF-Token", session.csrf_token},
            {"X-Atmosphere-tracking-id", session.tracking_id},
            {"Cookie", std::string(cookie_header)},
            {"Sec-Fetch-Dest", "empty"},
            {"Sec-Fetch-Mode", "cors"},
            {"Sec-Fetch-Site", "same-origin"}};
}

net::AgentSettings refresh_agent_settings(std::chrono::milliseconds request_timeout, const net::AgentSettings& base) {
    net::AgentSettings s = dx_agent_settings();
    s.request_timeout = request_timeout;
    // A connect may not outlast the whole request: a 10 s connect timeout with a 3 s request
    // timeout becomes 3 s. Only the CA file is taken from the caller's settings.
    s.connect_timeout = std::min(s.connect_timeout, request_timeout);
    s.ca_file = base.ca_file;
    return s;
}

void refresh_session(const PushSession& session, const net::AgentSettings& settings) {
    std::string cookies;
    {
        // Only the header text is built under the lock, so the jar is not held during the request.
        auto jar = session.cookies.lock();
        cookies = cookie_header(*jar);
    }
    const net::HttpAgent agent(settings);
    const auto answer = agent.get(session.base_url + "/api/users/settings", refresh_headers(session, cookies));
    if (!answer) {
        log_line(fmt::format("[ws] HTTP session refresh FAILED: {} (connection/timeout error)",
                             answer.error().description));
        return;
    }
    // Every Set-Cookie line counts, also those the merge skips.
    const std::size_t count = answer->header_values("Set-Cookie").size();
    {
        auto jar = session.cookies.lock();
        // Merged even for an error status, since that answer may still renew cookies.
        store_set_cookies(*jar, *answer);
    }
    if (answer->error_status())
        log_line(fmt::format("[ws] HTTP session refresh FAILED: HTTP {} (cookies updated: {})", answer->status,
                             count > 0));
    else if (count > 0)
        log_line(fmt::format("[ws] HTTP session refresh: {} Set-Cookie headers merged", count));
}

}  // namespace velquor
