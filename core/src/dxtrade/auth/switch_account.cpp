/*
 * Asks the server to switch the session to another account with an empty-bodied POST and sorts the
 * outcome. send_account_switch does the request and stores the answer's cookies in the caller's
 * jar. switch_account builds on it: it returns an empty optional when the status is not an error,
 * or the status failure after logging the refused answer. Transport failures come back as errors,
 * marked as of unknown outcome once the request had gone out. refused_switch_error turns a refused
 * answer into HTTP error text for callers that need one.
 */
#include "velquor/dxtrade/auth/switch_account.hpp"

#include <fmt/format.h>

#include "velquor/dxtrade/auth/header_sets.hpp"
#include "velquor/http_failure.hpp"
#include "velquor/log.hpp"
#include "velquor/net/url.hpp"

namespace velquor {

Result<net::HttpResponse> send_account_switch(const net::HttpAgent& agent, std::string_view base_url,
                                              std::string_view csrf_token, std::string_view account_id,
                                              CookieMap& jar) {
    // The account id is percent-encoded, so an id such as "a b" goes out as accountId=a%20b.
    const std::string url =
        fmt::format("{}/api/accounts/switch?accountId={}", base_url, net::percent_encode(account_id));
    auto answer = agent.post(url, switch_headers(base_url, csrf_token, cookie_header(jar)), "");
    if (!answer) {
        BrokerError failed = http_error(answer.error());
        // Gone out and unanswered: the server may have switched.
        if (answer.error().request_sent) return unexpected(BrokerError::unknown_outcome(std::move(failed)));
        return unexpected(std::move(failed));
    }
    // Cookies are stored for any answer, error statuses included, so the jar follows what the
    // server set even when it refuses the switch.
    store_set_cookies(jar, *answer);
    return std::move(*answer);
}

void report_refused_switch(const net::HttpResponse& answer, std::string_view account_id) {
    auto body = answer.text();
    plain_line(fmt::format("[auth] switch_account got {} for account {}: {}", answer.status, account_id,
                           body ? *body : std::string()));
}

// With an empty or unreadable body the text is just "HTTP 403"; otherwise the body follows, as in
// "HTTP 403: denied".
BrokerError refused_switch_error(const net::HttpResponse& answer) {
    auto body = answer.text();
    if (!body || body->empty()) return BrokerError::http(fmt::format("HTTP {}", answer.status));
    return BrokerError::http(fmt::format("HTTP {}: {}", answer.status, *body));
}

Result<std::optional<HttpStatusFailure>> switch_account(const net::HttpAgent& agent, std::string_view base_url,
                                                        std::string_view csrf_token, std::string_view account_id,
                                                        CookieMap& jar) {
    auto answer = send_account_switch(agent, base_url, csrf_token, account_id, jar);
    if (!answer) return unexpected(std::move(answer).error());
    // A status that is not an error means the switch went through, and the empty optional says
    // nothing was refused.
    if (!answer->error_status()) return std::optional<HttpStatusFailure>();
    report_refused_switch(*answer, account_id);
    return std::optional<HttpStatusFailure>(answer->status_failure());
}

}  // namespace velquor
