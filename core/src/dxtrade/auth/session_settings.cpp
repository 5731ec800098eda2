/*
 * Turns the configured base URL into the form that request paths are appended to, and gives the
 * HTTP agent settings used for them.
 */
#include "velquor/dxtrade/auth/session_settings.hpp"

#include "velquor/dxtrade/auth/header_sets.hpp"
#include "velquor/net/url.hpp"

namespace velquor {

Result<std::string> dx_base_url(std::string_view configured) {
    if (net::has_user_info(configured))
        return unexpected(BrokerError::config("base_url must not hold a user name or password"));
    while (!configured.empty() && configured.back() == '/') configured.remove_suffix(1);
    return std::string(configured);
}

net::AgentSettings dx_agent_settings() {
    using namespace std::chrono_literals;
    net::AgentSettings s;
    s.user_agent = std::string(kDxUserAgent);
    s.request_timeout = 30s;
    s.connect_timeout = 30s;
    s.max_redirects = 5;
    return s;
}

}  // namespace velquor
